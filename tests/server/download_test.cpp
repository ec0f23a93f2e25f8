/*
 * Runs the updater's download, TUtil::ServerResponseToFile, against a local HTTPS server and
 * checks the failure text, the requests made and the exact files left in the program folder. Each
 * test builds a TUpdater, which publishes a signed package and writes the INI; the test then
 * changes one side, the server's answers, the configuration or the disk, and calls Download.
 * Package replies come from a plain route or from a handler that breaks off, resumes, trickles or
 * never ends. The listing of the folder matters as much as the message, as it shows whether a
 * partial file was kept for resuming or dropped.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <iostream>

#include "HostShell.h"
#include "TempDir.h"
#include "TestServer.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/OsError.h"
#include "server/Minisign.h"
#include "util/UUtils.h"

using namespace server_test;
using testing_support::TTempDir;

namespace {

// The updater runs from a test folder and downloads from a test HTTPS server that publishes a
// package signed by the minisign tool.
struct TUpdater {
  // The payload is 4 + 200000 = 200004 bytes long, the figure that the size messages in the tests
  // below expect.
  TUpdater() {
    std::string payload = "PK\x03\x04";
    // 31 and 253 share no factor, so the pattern repeats only after 253 bytes, and a piece joined
    // a few bytes off would not match.
    for (int i = 0; i < 200000; ++i) payload += char(i * 31 % 253);
    Publish(payload);
    Configure(Pki().PublicKey);
  }

  // Signs `payload` as version `version` (`words` after it in the signed comment) and serves
  // it with its signature.
  void Publish(const std::string& payload, const std::string& version = "1.0.0.0",
               const std::string& words = "") {
    // Signing happens in a folder of its own, removed on return, so that its files do not turn up
    // in Files().
    TTempDir signing;
    const std::string file = signing.Native() + "/quillon.zip";
    WriteFile(file, payload);
    SignFile(file, Pki().SecretKey, false, "quillon " + version + words);
    Payload = payload;
    Signature = ReadFile(file + ".minisig");
    // Replaces the plain answer only. A handler set for the same path still takes precedence, so a
    // test that publishes again after setting one must set a new one if the answer should change
    // with it.
    Server.Route("/download/quillon.zip", {200, Payload, "application/zip"});
    Server.Route("/download/quillon.zip.minisig", {200, Signature, "text/plain"});
  }

  // CertificadosCA lets the client accept the test server's certificate. An empty `publicKey`
  // stands for an installation with no key configured.
  void Configure(const std::string& publicKey) {
    const String ini = Dir / u"atualizador.ini";
    TUtil::SetIni(u"Servidor", u"CertificadosCA", FromUtf8(Pki().CaPem), ini);
    TUtil::SetIni(u"Servidor", u"ChavePublica", FromUtf8(publicKey), ini);
  }

  String Url() const { return FromUtf8(Server.Base() + "/download/quillon.zip"); }
  std::string Package() const { return testing_support::ReadFileBytes(Dir / u"quillon.zip"); }

  // The names in the program folder, sorted.
  std::vector<std::string> Files() {
    std::vector<platform::TDirEntry> entries;
    platform::Env::Default().ListDirectory(Dir.Path(), entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(ToUtf8(e.Name));
    std::sort(names.begin(), names.end());
    return names;
  }

  // The failure of one download, or "" when it succeeds.
  std::string Download() {
    try {
      // Failures arrive as exceptions and are turned into text here, so that a test can compare
      // them; an exception of another type escapes and fails the test.
      TUtil::ServerResponseToFile(Url());
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }

  // The order of the members matters: Env needs the folder, and Scoped needs Env. Destruction runs
  // backwards, so the server stops first and the folder goes last.
  TTempDir Dir;
  TExeEnv Env{Dir / u"atualizador"};
  platform::ScopedEnv Scoped{Env};
  // Made before the server and so destroyed after it: its handlers read them until it stops.
  std::string Payload, Signature;
  TTestServer Server;
};

TEST(DownloadTest, SignedPackageReplacesThePreviousOneWithItsSignatureBeside) {
  TUpdater t;
  auto& Dir = t.Dir;
  testing_support::WriteFileBytes(Dir / u"quillon.zip", "pacote anterior");
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Package(), t.Payload);
  EXPECT_EQ(testing_support::ReadFileBytes(Dir / u"quillon.zip.minisig"), t.Signature);
  // The exact listing also proves that no partial file stays behind after a success.
  EXPECT_EQ(t.Files(),
            (std::vector<std::string>{"atualizador.ini", "quillon.zip", "quillon.zip.minisig"}));
  String error;
  EXPECT_TRUE(VerificaAssinatura(Dir / u"quillon.zip", FromUtf8(Pki().PublicKey), error));

  t.Publish("");  // an empty body is an empty package
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Package(), "");
}

// Each Setup starts from a package that would download well and spoils one thing, so the expected
// message belongs to that fault alone. The old package must survive, and neither a signature nor a
// partial file may join it.
TEST(DownloadTest, RefusedDownloadsLeaveThePreviousPackageUntouched) {
  const struct {
    const char* Name;
    std::function<void(TUpdater&)> Setup;
    const char* Error;  // start of the failure message
  } cases[] = {
      {"package 404",
       [](TUpdater& t) {
         t.Server.Route("/download/quillon.zip", {404, "<html>404</html>", "text/html"});
       },
       "Erro: O servidor respondeu com o status HTTP 404 ao baixar o pacote de atualiza"},
      {"package 500",
       [](TUpdater& t) {
         t.Server.Route("/download/quillon.zip", {500, "falha", "text/plain"});
       },
       "Erro: O servidor respondeu com o status HTTP 500 ao baixar o pacote de atualiza"},
      {"signature missing",
       [](TUpdater& t) {
         t.Server.Route("/download/quillon.zip.minisig", {404, "<html>404</html>", "text/html"});
       },
       "Erro: O servidor respondeu com o status HTTP 404 ao baixar a assinatura do pacote"},
      {"signature malformed",
       [](TUpdater& t) {
         t.Server.Route("/download/quillon.zip.minisig", {200, "<html>ok</html>", "text/html"});
       },
       "Erro: Pacote de atualização recusado: Assinatura em formato inválido"},
      {"tampered byte",
       [](TUpdater& t) {
         std::string bad = t.Payload;
         // Flips one bit near the end and keeps the length, so that only the signature check can
         // notice the change.
         bad[bad.size() - 7] ^= 0x20;
         t.Server.Route("/download/quillon.zip", {200, bad, "application/zip"});
       },
       "Erro: Pacote de atualização recusado: A assinatura não confere com o arquivo"},
      {"another signer's key", [](TUpdater& t) { t.Configure(Pki().OtherPublicKey); },
       "Erro: Pacote de atualização recusado: Assinatura feita com outra chave"},
      {"no key configured", [](TUpdater& t) { t.Configure(""); },
       "Erro: Pacote de atualização recusado: Chave pública de verificação das atualizações não "
       "configurada"},
      {"body cut short",
       [](TUpdater& t) {
         t.Server.Handle(
             "/download/quillon.zip", [](const httplib::Request&, httplib::Response& res) {
               // Announces 100000 bytes, sends 40000 and then breaks the connection. No validator
               // is sent, so the listing below expects no partial file.
               res.set_content_provider(100000, "application/zip",
                                        [](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0) return false;
                                          sink.write(std::string(40000, 'x').data(), 40000);
                                          return true;
                                        });
             });
       },
       "Erro: REST request failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TUpdater t;
    testing_support::WriteFileBytes(t.Dir / u"quillon.zip", "pacote anterior");
    c.Setup(t);
    const std::string failure = t.Download();
    // rfind with position 0 looks only at the start of the text, so this tests for a prefix; the
    // rest of the message is free to vary.
    EXPECT_EQ(failure.rfind(c.Error, 0), 0u) << failure;
    EXPECT_EQ(t.Package(), "pacote anterior");
    EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini", "quillon.zip"}));
  }
}

TEST(DownloadTest, NoKeyMeansNothingIsFetched) {
  TUpdater t;
  t.Configure("");
  EXPECT_NE(t.Download(), "");
  // The sum is zero only if neither the signature nor the package was requested.
  EXPECT_EQ(t.Server.Hits("/download/quillon.zip.minisig") + t.Server.Hits("/download/quillon.zip"),
            0);
}

TEST(DownloadTest, ReadOnlyPackageFailsBeforeAnyRequest) {
  TUpdater t;
  const String package = t.Dir / u"quillon.zip";
  testing_support::WriteFileBytes(package, "pacote anterior");
  ASSERT_EQ(platform::Env::Default().SetAttributes(package, platform::faReadOnly), 0);
  // The message names the package itself, not a partial file: the target is found unwritable
  // before the body is requested.
  EXPECT_EQ(t.Download(), "Cannot create file \"" + ToUtf8(package) + "\". Acesso negado.");
  EXPECT_EQ(t.Package(), "pacote anterior");
  EXPECT_EQ(t.Server.Hits("/download/quillon.zip"), 0);
}

TEST(DownloadTest, AnOlderVersionIsRefusedBeforeItsBodyIsFetched) {
  const struct {
    const char* Installed;
    const char* Offered;
    bool Stored;
  } cases[] = {
      {"4.2.1.0", "4.2.0.0", false},
      {"4.2.1.0", "4.2.1.0", true},
      {"4.2.1.0", "4.3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Installed) + " <- " + c.Offered);
    TUpdater t;
    TUtil::SetIni(u"Atualizacao", u"VersaoInstalada", FromUtf8(c.Installed),
                  t.Dir / u"atualizador.ini");
    t.Publish(t.Payload, c.Offered);
    const std::string failure = t.Download();
    if (c.Stored) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(t.Package(), t.Payload);
    } else {
      EXPECT_NE(failure.find(std::string("a versão ") + c.Offered +
                             " do pacote é anterior à versão instalada " + c.Installed),
                std::string::npos)
          << failure;
      EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini"}));
      // Zero hits on the package path show that the refusal rested on the signature file alone.
      EXPECT_EQ(t.Server.Hits("/download/quillon.zip"), 0);
    }
  }
}

// Serves the payload with a validator; the first answer breaks off after `cut` bytes. The
// server library answers a Range itself (206 with the part asked for); a Range whose If-Range
// names another validator gets the whole file (200), as HTTP says.
// `served` counts the body bytes sent.
void ServeResumable(TUpdater& t, const std::string& etag, size_t cut, int& requests,
                    size_t& served) {
  t.Server.Handle(
      "/download/quillon.zip",
      [&t, etag, cut, &requests, &served](const httplib::Request& req, httplib::Response& res) {
        // The counter belongs to the caller, so a second call of ServeResumable with the same
        // counter has no first answer left to break off.
        const bool first = requests++ == 0;
        res.set_header("ETag", etag);
        // A Range without If-Range counts as stale too, because the missing header reads as an
        // empty string and differs from the validator.
        const bool stale =
            !req.get_header_value("Range").empty() && req.get_header_value("If-Range") != etag;
        if (stale) {
          served += t.Payload.size();
          res.status = 200;
          res.set_content(t.Payload, "application/zip");
          // With the range left in place, the server library would cut the whole-file answer down
          // to the part asked for.
          const_cast<httplib::Request&>(req).ranges.clear();
          return;
        }
        // The provider runs after this handler has returned, so it keeps a copy of the body of its
        // own.
        const std::string body = t.Payload;
        res.set_content_provider(
            body.size(), "application/zip",
            [body, first, cut, &served](size_t offset, size_t length, httplib::DataSink& sink) {
              // With a cut of 120000 the first call, at offset 0, sends 120000 bytes; the next
              // comes at offset 120000 and returns false, which drops the connection short of the
              // announced 200004.
              if (first && offset >= cut) return false;  // connection lost
              // A resumed request starts at offset 120000 with length 80004, so the end is 200004.
              // A cut of npos never limits anything.
              const size_t end = std::min(offset + length, first ? cut : body.size());
              sink.write(body.data() + offset, end - offset);
              served += end - offset;
              return true;
            });
      });
}

TEST(DownloadTest, AnInterruptedDownloadResumesWhereItStopped) {
  TUpdater t;
  int requests = 0;
  size_t served = 0;
  ServeResumable(t, "\"v1\"", 120000, requests, served);
  EXPECT_NE(t.Download(), "") << "the first transfer breaks off";
  // Reset so that the count below covers the second transfer alone, which must be 200004 - 120000
  // = 80004 bytes.
  served = 0;
  // The partial file is kept here because the answer carried a validator, which the second request
  // sends back as If-Range.
  EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini", "quillon.zip.part",
                                                 "quillon.zip.part.info"}));
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Server.LastHeader("/download/quillon.zip", "Range"), "bytes=120000-");
  EXPECT_EQ(t.Server.LastHeader("/download/quillon.zip", "If-Range"), "\"v1\"");
  EXPECT_EQ(served, t.Payload.size() - 120000) << "only the rest was sent";
  EXPECT_EQ(t.Package(), t.Payload) << "the whole file, checked against its signature";
  EXPECT_EQ(t.Files(),
            (std::vector<std::string>{"atualizador.ini", "quillon.zip", "quillon.zip.minisig"}));
}

TEST(DownloadTest, APackageChangedOnTheServerIsFetchedWhole) {
  TUpdater t;
  int requests = 0;
  size_t served = 0;
  ServeResumable(t, "\"v1\"", 120000, requests, served);
  EXPECT_NE(t.Download(), "");
  // A new release replaces the file: its validator differs, so the server sends it whole.
  std::string next = t.Payload;
  // The changed byte lies within the 120000 bytes already stored. Joining the old start to the new
  // rest would keep the old byte 10, and the result would not equal `next`.
  next[10] ^= 0x55;
  t.Publish(next, "1.0.0.1");
  // The counter is already past its first request, so this answer is complete. The client's
  // If-Range still names "v1", which makes the request stale and brings the whole file.
  ServeResumable(t, "\"v2\"", std::string::npos, requests, served);
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Package(), next);
}

TEST(DownloadTest, ATricklingServerIsGivenUp) {
  // One byte every 20 seconds: never silent for the 30 s idle limit, yet far below 1 KiB/s.
  TUpdater t;
  t.Server.Handle("/download/quillon.zip", [&t](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(t.Payload.size(), "application/zip",
                             [&t](size_t offset, size_t, httplib::DataSink& sink) {
                               // The first byte goes out at once, each later one after 20 seconds.
                               // Stall also ends when the server stops, so the destructor does not
                               // have to sit out the wait.
                               if (offset > 0) t.Server.Stall(20000);
                               if (offset >= 10) return false;  // the test gives up by then
                               static const char kByte = 'P';
                               sink.write(&kByte, 1);
                               return true;
                             });
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string failure = t.Download();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_NE(failure.find("Operation too slow"), std::string::npos) << failure;
  // The time is only printed, not checked, as it depends on the machine.
  std::cout << "trickling server given up after " << seconds.count() << " s\n";
  EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini"}))
      << "no validator: nothing kept to resume";
}

// Serves an endless body (with a validator, which must not keep it): `announced` as its
// Content-Length when not 0, else chunked. `served` counts the bytes sent.
void ServeEndless(TUpdater& t, size_t announced, size_t& served) {
  // The handler ignores any range and sends the payload over and over, so the content is wrong as
  // well as endless; the tests expect the size limit to act before the signature is checked.
  t.Server.Handle("/download/quillon.zip", [&t, announced, &served](const httplib::Request&,
                                                                    httplib::Response& res) {
    res.set_header("ETag", "\"v1\"");
    auto provider = [&t, &served](size_t, httplib::DataSink& sink) {
      const std::string& block = t.Payload;
      // Counted before the write, so the last block is included even if the client has already
      // gone.
      served += block.size();
      // The write fails once the client closes the connection, and passing that result on is what
      // ends the body.
      return sink.write(block.data(), block.size());
    };
    // An announced length lets the client refuse from the headers; a chunked body has none, so the
    // excess shows only by counting what arrives.
    if (announced)
      res.set_content_provider(announced, "application/zip",
                               [provider](size_t offset, size_t, httplib::DataSink& sink) {
                                 return provider(offset, sink);
                               });
    else
      res.set_chunked_content_provider("application/zip", provider);
  });
}

TEST(DownloadTest, NoByteBeyondTheSignedSizeIsTakenAndNothingStays) {
  const struct {
    const char* Name;
    size_t Announced;  // Content-Length, 0 for a chunked body
    const char* Error;
  } cases[] = {
      {"endless chunked body", 0, "o servidor enviou mais que os 200004 bytes"},
      {"endless body announced too long", 5u << 20, "o servidor anuncia 5242880 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    size_t served = 0;  // outlives the server, which counts into it until it stops
    TUpdater t;
    // Puts size=200004 into the signed comment. The second row announces 5 << 20 = 5242880 bytes,
    // which is above it.
    t.Publish(t.Payload, "1.0.0.0", " size=" + std::to_string(t.Payload.size()));
    ServeEndless(t, c.Announced, served);
    const std::string failure = t.Download();
    EXPECT_NE(failure.find(c.Error), std::string::npos) << failure;
    EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini"}));
  }
}

TEST(DownloadTest, ABodyEndingShortOfTheSignedSizeIsNotStored) {
  TUpdater t;
  t.Publish(t.Payload, "1.0.0.0", " size=" + std::to_string(t.Payload.size()));
  t.Server.Handle("/download/quillon.zip", [&t](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip",
                                     [&t](size_t offset, httplib::DataSink& sink) {
                                       if (offset > 0) {
                                         // Ends the chunked body properly after 1000 bytes. HTTP
                                         // sees a complete answer, so only the signed size reveals
                                         // that 199004 bytes are missing.
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(t.Payload.data(), 1000);
                                     });
  });
  const std::string failure = t.Download();
  EXPECT_NE(failure.find("chegou incompleto: 1000 de 200004 bytes"), std::string::npos) << failure;
  EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini"}));
}

TEST(DownloadTest, WithoutASignedSizeAnEndlessBodyStopsAtTwoGibibytes) {
  // Two gibibytes through the loopback take minutes under Wine, past its per-test limit; the
  // cap is the same code on both systems.
  if (testing_support::RunningUnderWine()) GTEST_SKIP() << "too slow under Wine";
  size_t served = 0;  // outlives the server, which counts into it until it stops
  TUpdater t;         // signed "quillon 1.0.0.0": no size
  ServeEndless(t, 0, served);
  const std::string failure = t.Download();
  EXPECT_NE(failure.find("2 GiB"), std::string::npos) << failure;
  EXPECT_GE(served, size_t(2) << 30);
  // The server may have sent more than the client took, through socket buffers and the block in
  // flight; 64 MiB leaves room for that while still showing that the transfer stopped at the cap.
  EXPECT_LT(served, (size_t(2) << 30) + (size_t(64) << 20)) << "stopped there";
  EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini"}));
}

// The client holds 120000 bytes and asks for the rest. The rows answer with a part that starts at
// 100000, with another validator, with 1000 bytes for a range of 80004, and with a range that ends
// at 200103, past the signed 200004 bytes.
TEST(DownloadTest, AWrongAnswerToAResumeDropsThePartialFile) {
  const struct {
    const char* Name;
    const char* ETag;
    int64_t First, Last, Total;  // Content-Range; -1 = the package's last byte, or its size
    size_t Length;               // the body's length; 0 = the range's
  } cases[] = {
      {"another part", "\"v1\"", 100000, -1, -1, 0},
      {"changed validator", "\"v2\"", 120000, -1, -1, 0},
      {"length that does not match the range", "\"v1\"", 120000, -1, -1, 1000},
      {"past the signed size", "\"v1\"", 120000, 200103, 200104, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TUpdater t;
    t.Publish(t.Payload, "1.0.0.0", " size=" + std::to_string(t.Payload.size()));
    int requests = 0;
    size_t served = 0;
    ServeResumable(t, "\"v1\"", 120000, requests, served);
    EXPECT_NE(t.Download(), "");
    // ASSERT, since without a partial file the next download would not be a resume and the row
    // would test nothing.
    ASSERT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini", "quillon.zip.part",
                                                   "quillon.zip.part.info"}));
    const int64_t size = int64_t(t.Payload.size());
    const int64_t last = c.Last < 0 ? size - 1 : c.Last, total = c.Total < 0 ? size : c.Total;
    t.Server.Handle("/download/quillon.zip", [&t, &c, last, total](const httplib::Request& req,
                                                                   httplib::Response& res) {
      // Clears the parsed range so that the library leaves this hand-made 206 answer as it is.
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = 206;
      res.set_header("ETag", c.ETag);
      res.set_header("Content-Range", "bytes " + std::to_string(c.First) + "-" +
                                          std::to_string(last) + "/" + std::to_string(total));
      const size_t length = c.Length ? c.Length : size_t(last - c.First + 1);
      std::string body = t.Payload.substr(size_t(c.First));
      // Cuts or pads the body to the wanted length. The last row needs 200103 - 120000 + 1 = 80104
      // bytes, but the payload has only 80004 left there, so 100 bytes of x are added.
      body.resize(length, 'x');
      res.set_content(body, "application/zip");
    });
    EXPECT_NE(t.Download().find("recusado"), std::string::npos);
    EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini"})) << "nothing to resume";
    // The next start fetches afresh, without a range.
    t.Server.Handle("/download/quillon.zip",
                    [&t](const httplib::Request& req, httplib::Response& res) {
                      const_cast<httplib::Request&>(req).ranges.clear();
                      res.set_content(t.Payload, "application/zip");
                    });
    EXPECT_EQ(t.Download(), "");
    // The server keeps the headers of the last request only, so an empty value means that this
    // download sent no Range.
    EXPECT_EQ(t.Server.LastHeader("/download/quillon.zip", "Range"), "");
    EXPECT_EQ(t.Package(), t.Payload);
  }
}

// The file system fills up after `room` bytes of the partial file.
class TFullDiskEnv : public platform::EnvWrapper {
 public:
  explicit TFullDiskEnv(size_t room) : EnvWrapper(platform::Env::Default()), FRoom(room) {}
  // Only a file opened under a name ending in .part gets the limit; the INI, the signature and
  // .part.info are written as usual. The length test keeps size() - 5 from wrapping round for
  // short names.
  int OpenFile(const String& path, platform::TAccess access, platform::TShare share,
               platform::TCreate create, std::unique_ptr<platform::TFileHandle>& file) override {
    const int err = EnvWrapper::OpenFile(path, access, share, create, file);
    if (err == 0 && path.size() >= 5 && path.substr(path.size() - 5) == u".part")
      file = std::make_unique<TFilling>(std::move(file), FRoom);
    return err;
  }

 private:
  // Owns the real handle and forwards to it, with Write alone changed. Room belongs to the handle,
  // so a file opened again starts with the full allowance.
  struct TFilling : platform::TFileHandle {
    TFilling(std::unique_ptr<platform::TFileHandle> inner, size_t room)
        : Inner(std::move(inner)), Room(room) {}
    int Read(void* b, size_t n, size_t& got) override { return Inner->Read(b, n, got); }
    int Write(const void* b, size_t n) override {
      // A write that does not fit fails whole: nothing reaches the file and Room stays as it was,
      // so a smaller write could still succeed.
      if (n > Room) return platform::kErrorDiskFull;
      Room -= n;
      return Inner->Write(b, n);
    }
    int Seek(int64_t o, platform::TSeekOrigin w, int64_t& p) override {
      return Inner->Seek(o, w, p);
    }
    int Size(int64_t& s) override { return Inner->Size(s); }
    int SetSize(int64_t s) override { return Inner->SetSize(s); }
    int Flush() override { return Inner->Flush(); }
    int Identity(platform::TFileIdentity& i) override { return Inner->Identity(i); }
    int SetTimes(const platform::TFileTimes& t) override { return Inner->SetTimes(t); }
    std::unique_ptr<platform::TFileHandle> Inner;
    size_t Room;
  };
  size_t FRoom;
};

TEST(DownloadTest, AFullDiskLeavesNoPartialFile) {
  TUpdater t;
  int requests = 0;
  size_t served = 0;
  // The validator would normally make a partial file worth keeping, so its absence below shows
  // that a disk error removes it regardless. A cut of npos means that the server itself does not
  // break off.
  ServeResumable(t, "\"v1\"", std::string::npos, requests, served);  // with a validator
  // 50000 bytes are far fewer than the payload's 200004, so the disk fills in the middle of the
  // body.
  TFullDiskEnv full(50000);
  platform::ScopedEnv scoped(full);
  const std::string failure = t.Download();
  EXPECT_NE(failure.find("Não há espaço suficiente no disco"), std::string::npos) << failure;
  EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini"}));
}

}  // namespace
