#include "server/Minisign.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "core/Format.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"

namespace {

// Strict standard base64 with padding: anything else is malformed.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out) {
  static const std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        if (i + 4 != text.size() || j < 2) return false;
        ++pad;
        v <<= 6;
        continue;
      }
      if (pad) return false;
      const size_t k = kAlphabet.find(c);
      if (k == std::string_view::npos) return false;
      v = (v << 6) | uint32_t(k);
    }
    out.push_back(uint8_t(v >> 16));
    if (pad < 2) out.push_back(uint8_t(v >> 8));
    if (pad < 1) out.push_back(uint8_t(v));
  }
  return true;
}

bool VerifyEd25519(const std::array<uint8_t, 32>& publicKey, const uint8_t* signature,
                   const void* message, size_t size) {
  EVP_PKEY* pkey =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok =
      pkey && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
      EVP_DigestVerify(ctx, signature, 64, static_cast<const unsigned char*>(message), size) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

// The next line of `text` from `pos`, without its line break ("\n" or "\r\n").
bool NextLine(std::string_view text, size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = end + 1;
  return true;
}

}  // namespace

String MinisignKeyIdText(const std::array<uint8_t, 8>& id) {
  String s;
  for (size_t i = id.size(); i > 0; --i) s += IntToHex(id[i - 1], 2);
  return s;
}

bool ParseMinisignKey(StringView text, TMinisignKey& key, String& error) {
  const std::string line = ToUtf8(Trim(text));
  if (line.empty()) {
    error = u"Chave pública de verificação das atualizações não configurada";
    return false;
  }
  std::vector<uint8_t> raw;
  if (!DecodeBase64(line, raw) || raw.size() != 42) {
    error = u"Chave pública de verificação das atualizações inválida";
    return false;
  }
  if (raw[0] != 'E' || raw[1] != 'd') {
    error = u"Chave pública de verificação das atualizações com algoritmo não suportado";
    return false;
  }
  std::copy(raw.begin() + 2, raw.begin() + 10, key.KeyId.begin());
  std::copy(raw.begin() + 10, raw.end(), key.PublicKey.begin());
  return true;
}

bool ParseMinisignSignature(std::string_view text, TMinisignSignature& signature, String& error) {
  auto malformed = [&error](const char16_t* what) {
    error = String(u"Assinatura em formato inválido: ") + what;
    return false;
  };
  if (text.size() > kMaxMinisigSize) return malformed(u"arquivo grande demais");
  size_t pos = 0;
  std::string_view untrusted, sigLine, trusted, globalLine;
  if (!NextLine(text, pos, untrusted) || untrusted.rfind("untrusted comment: ", 0) != 0)
    return malformed(u"falta o comentário não confiável");
  if (!NextLine(text, pos, sigLine)) return malformed(u"falta a assinatura");
  std::vector<uint8_t> raw;
  if (!DecodeBase64(sigLine, raw) || raw.size() != 74) return malformed(u"assinatura ilegível");
  if (raw[0] == 'E' && raw[1] == 'D')
    signature.Prehashed = true;
  else if (raw[0] == 'E' && raw[1] == 'd')
    signature.Prehashed = false;
  else {
    error = u"Assinatura com algoritmo não suportado";
    return false;
  }
  std::copy(raw.begin() + 2, raw.begin() + 10, signature.KeyId.begin());
  std::copy(raw.begin() + 10, raw.end(), signature.Signature.begin());
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!NextLine(text, pos, trusted) || trusted.rfind(kTrusted, 0) != 0)
    return malformed(u"falta o comentário confiável");
  signature.TrustedComment = std::string(trusted.substr(kTrusted.size()));
  if (!NextLine(text, pos, globalLine) || !DecodeBase64(globalLine, raw) || raw.size() != 64)
    return malformed(u"falta a assinatura do comentário confiável");
  std::copy(raw.begin(), raw.end(), signature.GlobalSignature.begin());
  return true;
}

TMinisignVerifier::TMinisignVerifier(const TMinisignSignature& signature, const TMinisignKey& key)
    : FSignature(signature), FKey(key) {
  if (FSignature.Prehashed) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx);
      ctx = nullptr;
    }
    FHash = ctx;
  }
}

TMinisignVerifier::~TMinisignVerifier() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(FHash)); }

void TMinisignVerifier::Update(const void* data, size_t size) {
  FSize += size;
  if (FSignature.Prehashed) {
    if (FHash) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(FHash), data, size);
  } else if (FSize <= kMaxLegacySignedSize) {
    FLegacyData.append(static_cast<const char*>(data), size);
  }
}

bool TMinisignVerifier::Final(String& error) {
  if (FSignature.KeyId != FKey.KeyId) {
    error = Format(u"Assinatura feita com outra chave (chave %s; a configurada é %s)",
                   {MinisignKeyIdText(FSignature.KeyId), MinisignKeyIdText(FKey.KeyId)});
    return false;
  }
  bool ok = false;
  if (FSignature.Prehashed) {
    unsigned char digest[64];
    unsigned int length = 0;
    if (!FHash || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(FHash), digest, &length) != 1 ||
        length != sizeof digest) {
      error = u"Não foi possível calcular o resumo BLAKE2b-512 do arquivo";
      return false;
    }
    ok = VerifyEd25519(FKey.PublicKey, FSignature.Signature.data(), digest, sizeof digest);
  } else {
    if (FSize > kMaxLegacySignedSize) {
      error = u"Assinatura no formato antigo (Ed) não é aceita para arquivos acima de 64 MiB";
      return false;
    }
    ok = VerifyEd25519(FKey.PublicKey, FSignature.Signature.data(), FLegacyData.data(),
                       FLegacyData.size());
  }
  if (!ok) {
    error = u"A assinatura não confere com o arquivo: o arquivo foi alterado ou está incompleto";
    return false;
  }
  std::string global(FSignature.Signature.begin(), FSignature.Signature.end());
  global += FSignature.TrustedComment;
  if (!VerifyEd25519(FKey.PublicKey, FSignature.GlobalSignature.data(), global.data(),
                     global.size())) {
    error = u"A assinatura do comentário confiável não confere";
    return false;
  }
  return true;
}

bool VerifyTrustedComment(const TMinisignSignature& signature, const TMinisignKey& key,
                          String& error) {
  if (signature.KeyId != key.KeyId) {
    error = Format(u"Assinatura feita com outra chave (chave %s; a configurada é %s)",
                   {MinisignKeyIdText(signature.KeyId), MinisignKeyIdText(key.KeyId)});
    return false;
  }
  std::string global(signature.Signature.begin(), signature.Signature.end());
  global += signature.TrustedComment;
  if (!VerifyEd25519(key.PublicKey, signature.GlobalSignature.data(), global.data(),
                     global.size())) {
    error = u"A assinatura do comentário confiável não confere";
    return false;
  }
  return true;
}

bool VerifyOpenFile(platform::TFileHandle& file, std::string_view sigText,
                    const String& ChavePublica, TMinisignSignature& signature, String& error) {
  TMinisignKey key;
  if (!ParseMinisignKey(ChavePublica, key, error)) return false;
  if (!ParseMinisignSignature(sigText, signature, error)) return false;
  return VerifyOpenFile(file, signature, key, error);
}

bool VerifyOpenFile(platform::TFileHandle& file, const TMinisignSignature& signature,
                    const TMinisignKey& key, String& error) {
  int64_t position = 0;
  int err = file.Seek(0, platform::TSeekOrigin::Begin, position);
  TMinisignVerifier verifier(signature, key);
  std::vector<char> buffer(1 << 20);
  for (size_t got = buffer.size(); err == 0 && got == buffer.size();) {
    err = file.Read(buffer.data(), buffer.size(), got);
    if (err == 0) verifier.Update(buffer.data(), got);
  }
  if (err != 0) {
    error = Format(u"Não foi possível ler o pacote (erro %d)", {err});
    return false;
  }
  return verifier.Final(error);
}

bool VerificaAssinatura(const String& Arquivo, const String& ChavePublica, String& Erro) {
  const String sigPath = Arquivo + u".minisig";
  std::string sigText;
  if (const int err = platform::ReadWholeFile(sigPath, sigText, kMaxMinisigSize); err != 0) {
    Erro = err == 2 || err == 3
               ? Format(u"Assinatura não encontrada: %s", {sigPath})
               : Format(u"Não foi possível ler a assinatura %s (erro %d)", {sigPath, err});
    return false;
  }
  std::unique_ptr<platform::TFileHandle> file;
  if (int err = platform::Env::Default().OpenFile(Arquivo, platform::TAccess::Read,
                                                  platform::TShare::DenyWrite,
                                                  platform::TCreate::OpenExisting, file)) {
    Erro = Format(u"Não foi possível ler o arquivo %s (erro %d)", {Arquivo, err});
    return false;
  }
  TMinisignSignature signature;
  return VerifyOpenFile(*file, sigText, ChavePublica, signature, Erro);
}
