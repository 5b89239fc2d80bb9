// Changes to signed program images for the tests of the code-signature check: bytes hidden
// inside the certificate table, where the image hash does not look.
#pragma once

#include <cstddef>
#include <string>

namespace tvtest {

// The image with `extra` bytes of `fill` appended inside its last certificate-table entry
// (the entry's length and the table's size grow by as much). Empty when image is no PE
// image with a certificate table that ends the file.
std::string PadLastCertificateEntry(const std::string& image, size_t extra, char fill);

}  // namespace tvtest
