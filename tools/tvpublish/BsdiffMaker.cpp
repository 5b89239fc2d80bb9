// MakeBsdiff40: the bsdiff matching scheme (approximate matches found through the suffix
// array, extended forwards and backwards, overlaps split at the best point) writing the
// control, difference and extra blocks in the sign-and-magnitude number form.
#include "BsdiffMaker.h"

#include <divsufsort.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BinaryPatch.h"

namespace {

using Index = int64_t;

// Counts the common leading bytes of the two ranges, stopping at the shorter one, so an empty
// range gives 0.
Index MatchLength(const unsigned char* a, Index an, const unsigned char* b, Index bn)
{
    Index n = an < bn ? an : bn, i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Longest match of target among the old file's suffixes, by binary search over the array.
Index Search(const std::vector<saidx_t>& sa, const unsigned char* old, Index oldSize,
             const unsigned char* target, Index targetSize, Index& pos)
{
    // The search keeps st and en around the place where target would sort among the suffixes and
    // stops when they are neighbours; with a one-byte old file both start at 0 and the loop does
    // not run.
    Index st = 0, en = oldSize - 1;
    while (en - st >= 2) {
        Index x = st + (en - st) / 2;
        // Each step compares only the first min(remaining suffix length, targetSize) bytes, so a
        // suffix that is a prefix of target compares as equal and moves en down.
        Index n = oldSize - sa[x] < targetSize ? oldSize - sa[x] : targetSize;
        if (std::memcmp(old + sa[x], target, size_t(n)) < 0)
            st = x;
        else
            en = x;
    }
    Index a = MatchLength(old + sa[st], oldSize - sa[st], target, targetSize);
    Index b = MatchLength(old + sa[en], oldSize - sa[en], target, targetSize);
    // Only the two neighbouring suffixes can share the longest prefix with target; on a tie the
    // lower one (st) is taken.
    if (a >= b) {
        pos = sa[st];
        return a;
    }
    pos = sa[en];
    return b;
}

// Every number in the patch takes exactly 8 bytes, in the form WritePatchNumber writes.
void PutNumber(std::string& out, Index v)
{
    unsigned char b[8];
    WritePatchNumber(v, b);
    out.append(reinterpret_cast<char*>(b), 8);
}

}  // namespace

bool MakeBsdiff40(const std::string& oldStr, const std::string& newStr, std::string& patch)
{
    // Both sizes must stay below 0x7FFFFFFF so that they fit saidx_t for divsufsort and the 31-bit
    // patch fields.
    const Index limit = 0x7FFFFFFF;
    const Index oldSize = Index(oldStr.size()), newSize = Index(newStr.size());
    if (oldSize >= limit || newSize >= limit) return false;
    const unsigned char* old = reinterpret_cast<const unsigned char*>(oldStr.data());
    const unsigned char* nw = reinterpret_cast<const unsigned char*>(newStr.data());

    std::vector<saidx_t> sa;
    try {
        // One slot more than the old size; an allocation failure is turned into a false result
        // instead of an exception.
        sa.resize(size_t(oldSize) + 1);
    } catch (const std::exception&) {
        return false;
    }
    // An empty old file gets no suffix array, and Search is then never called; every new byte goes
    // to the extra block.
    if (oldSize > 0 && divsufsort(old, sa.data(), saidx_t(oldSize)) != 0) return false;

    std::string ctrl, diff, extra;
    // scan is the position in the new file, pos the old position of the current match, lastScan
    // and lastPos the start of the previous region, and lastOffset its old-minus-new offset.
    Index scan = 0, len = 0, pos = 0, lastScan = 0, lastPos = 0, lastOffset = 0;
    while (scan < newSize) {
        Index oldScore = 0;
        // Searching resumes after the previous match; scsc marks how far oldScore has been
        // counted.
        Index scsc = scan += len;
        for (; scan < newSize; ++scan) {
            len = oldSize > 0 ? Search(sa, old, oldSize, nw + scan, newSize - scan, pos) : 0;
            // oldScore counts how many bytes of the candidate span already match when the previous
            // offset is simply continued.
            for (; scsc < scan + len; ++scsc)
                if (scsc + lastOffset < oldSize && old[scsc + lastOffset] == nw[scsc]) ++oldScore;
            // Stop when the match only repeats the current alignment or beats it by more than 8
            // bytes; a weaker gain is not worth a new control entry.
            if ((len == oldScore && len != 0) || len > oldScore + 8) break;
            // Slides the window: the byte at scan leaves the count before scan moves on by one.
            if (scan + lastOffset < oldSize && old[scan + lastOffset] == nw[scan]) --oldScore;
        }
        // The match adds nothing over the running alignment, so the outer loop starts again right
        // after it, with no output.
        if (len == oldScore && scan != newSize) continue;

        // Forward extension of the last match, backward extension of the new one.
        Index s = 0, best = 0, lenf = 0;
        // lenf is the prefix length with the most matches minus mismatches (s*2-i). For match,
        // match, miss, match the scores are 1, 2, 1, 2, so lenf stays 2 because a tie does not
        // move it.
        for (Index i = 0; lastScan + i < scan && lastPos + i < oldSize;) {
            if (old[lastPos + i] == nw[lastScan + i]) ++s;
            ++i;
            if (s * 2 - i > best * 2 - lenf) {
                best = s;
                lenf = i;
            }
        }
        Index lenb = 0;
        // At the end of the new file there is no next match, so lenb stays 0 and the extra block
        // runs to newSize.
        if (scan < newSize) {
            s = 0;
            best = 0;
            // The backward extension goes no further back than the previous region's start or the
            // start of the old file.
            for (Index i = 1; scan >= lastScan + i && pos >= i; ++i) {
                if (old[pos - i] == nw[scan - i]) ++s;
                if (s * 2 - i > best * 2 - lenb) {
                    best = s;
                    lenb = i;
                }
            }
        }
        // The two extensions claim the same new bytes; the overlap is split where the forward
        // alignment gains most over the backward one.
        if (lastScan + lenf > scan - lenb) {
            Index overlap = (lastScan + lenf) - (scan - lenb);
            s = 0;
            best = 0;
            Index lens = 0;
            // For each overlap byte s rises when the forward alignment matches it and falls when
            // the backward one does; lens is the best prefix to give the forward side.
            for (Index i = 0; i < overlap; ++i) {
                if (nw[lastScan + lenf - overlap + i] == old[lastPos + lenf - overlap + i]) ++s;
                if (nw[scan - lenb + i] == old[pos - lenb + i]) --s;
                if (s > best) {
                    best = s;
                    lens = i + 1;
                }
            }
            // With an overlap of 4 and lens 1, lenf loses 3 and lenb loses 1, so the forward end
            // and backward start meet exactly and extraLen becomes 0.
            lenf += lens - overlap;
            lenb -= lens;
        }

        // Diff bytes are new minus old modulo 256, so a matching byte gives 0.
        for (Index i = 0; i < lenf; ++i) diff += char(nw[lastScan + i] - old[lastPos + i]);
        // The gap between the forward region's end and the backward region's start is copied raw;
        // after the split it is never negative.
        Index extraLen = (scan - lenb) - (lastScan + lenf);
        extra.append(reinterpret_cast<const char*>(nw + lastScan + lenf), size_t(extraLen));
        PutNumber(ctrl, lenf);
        PutNumber(ctrl, extraLen);
        // The third control number is the seek in the old file from the diff's end to the next
        // region's start, and it may be negative.
        PutNumber(ctrl, (pos - lenb) - (lastPos + lenf));

        lastScan = scan - lenb;
        lastPos = pos - lenb;
        // The offset of the match just taken becomes the alignment that the next search scores
        // against.
        lastOffset = pos - scan;
    }

    // Header: magic, control length, diff length and new size. The extra block's length is left
    // implicit as the remainder.
    patch = "BSDIFF40";
    PutNumber(patch, Index(ctrl.size()));
    PutNumber(patch, Index(diff.size()));
    PutNumber(patch, newSize);
    patch += ctrl;
    patch += diff;
    patch += extra;
    // The patch text is built even when a block has reached the 31-bit limit; only the result
    // reports that.
    return Index(ctrl.size()) < limit && Index(diff.size()) < limit;
}
