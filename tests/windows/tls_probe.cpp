// Fetches one HTTPS address with libcurl the way the programs do on Windows: the CA file given
// as CAINFO and Windows' own certificate store trusted as well (CURLSSLOPT_NATIVE_CA). Prints
// curl's TLS library and its verdict, and exits with curl's result code, so a script tells an
// accepted certificate (0) from a refused one (60, CURLE_PEER_FAILED_VERIFICATION).
//
//   tls_probe URL CA_PEM
#include <curl/curl.h>

#include <cstdio>

namespace {

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tls_probe URL CA_PEM\n");
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 2;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return 2;
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  curl_easy_setopt(curl, CURLOPT_CAINFO, argv[2]);
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  const CURLcode rc = curl_easy_perform(curl);
  std::printf("%s: %d %s\n", curl_version_info(CURLVERSION_NOW)->ssl_version, static_cast<int>(rc),
              rc == CURLE_OK ? "accepted" : error);
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return static_cast<int>(rc);
}
