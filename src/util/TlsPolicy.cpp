#include "util/TlsPolicy.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "core/Text.h"
#include "util/ServerSettings.h"

namespace util {

namespace {

// Adds the certificates of the PEM file to the roots curl has already loaded into the context.
CURLcode AddExtraRoots(CURL*, void* sslContext, void* path) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  const std::string* file = static_cast<const std::string*>(path);
  return X509_STORE_load_file(store, file->c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

TTlsPolicy::TTlsPolicy() : FExtraRoots(ToUtf8(servidor::CertificadosCA())) {}

void TTlsPolicy::Apply(CURL* curl) const {
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // On Windows the roots are those of Windows' own certificate store; elsewhere curl takes the
  // system's CA bundle and leaves this option aside.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
  if (FExtraRoots.empty()) return;
  // The store is extended per connection, so it must not be shared through curl's cache.
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &AddExtraRoots);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &FExtraRoots);
}

}  // namespace util
