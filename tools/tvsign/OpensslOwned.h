// Owners for the OpenSSL objects and files the signer works with.
#pragma once

#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace tvsign {

// One deleter with an overload for each OpenSSL type used here. Owned<T> selects the matching free
// function from the pointer type, and a FILE is closed with fclose.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
    void operator()(BN_MONT_CTX* p) const { BN_MONT_CTX_free(p); }
    void operator()(DSA* p) const { DSA_free(p); }
    void operator()(DSA_SIG* p) const { DSA_SIG_free(p); }
    void operator()(FILE* p) const { std::fclose(p); }
};
// Owned<T> frees its object when it leaves scope, so every early return on a failure path releases
// what was already created.
template <class T>
using Owned = std::unique_ptr<T, Free>;

}  // namespace tvsign
