// E-mail: two ways of sending one HTML message through an SMTP server the caller names.
#include <vector>

#include "core/String.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "util/SmtpClient.h"
#include "util/UUtils.h"

namespace {

constexpr long kEnviaMailReadMs = 10000;
constexpr long kEnviarEMail2TimeLimitMs = 30000;

// Splits a ";"-separated file list: blanks trimmed from each piece, empty pieces dropped, and
// files that do not exist now skipped.
std::vector<String> ExistingFiles(String list) {
  std::vector<String> files;
  list += u';';
  for (size_t at = list.find(u';'); at != String::npos; at = list.find(u';')) {
    const String piece = Trim(StringView(list).substr(0, at));
    if (!piece.empty() && platform::Env::Default().FileExists(piece)) files.push_back(piece);
    list.erase(0, at + 1);
  }
  return files;
}

}  // namespace

String TUtil::EnviaMail(String Email, String Conta, String Senha, String Autentica, String Smtp,
                        String Auth_SSL, String Nom_exibe, String Porta_smtp, String Corpo,
                        String Destinatario, String Assunto, String Anexo) {
  util::TMailMessage message;
  message.FromName = Nom_exibe;
  message.FromAddress = Email;
  message.To = Destinatario;
  message.Subject = Assunto;
  message.HighestPriority = true;
  message.Html = Corpo;
  // The path is attached as given; a missing file makes the send fail.
  if (!Trim(Anexo).empty()) message.Attachments.push_back(Anexo);

  util::TSmtpSettings settings;
  settings.Host = Smtp;
  settings.Port = StrToInt(Porta_smtp);  // a port that is not a number reaches the caller
  // Only "N" turns the login off; "S" and anything else log in.
  settings.Login = Autentica != u"N";
  settings.User = Conta;
  settings.Password = Senha;
  settings.ImplicitTls = Auth_SSL == u"S";
  settings.ReadTimeoutMs = kEnviaMailReadMs;

  platform::Env& env = platform::Env::Default();
  util::TSmtpClient client(settings);
  // Failures to connect or to log in reach the caller.
  client.Connect();
  env.Sleep(1000);
  env.Sleep(1000);
  if (!client.Connected()) return u"Mensagem não pode ser enviada.";

  String result;
  try {
    client.Send(message);
  } catch (const std::exception&) {
    // A second attempt on a fresh connection without authentication; failing to connect for it
    // reaches the caller, failing to send gives the account-settings text.
    client.Disconnect();
    settings.Login = false;
    util::TSmtpClient retry(settings);
    retry.Connect();
    try {
      retry.Send(message);
    } catch (const std::exception&) {
      result = u"Não foi possível enviar o email para " + Destinatario +
               u". Verifique as configurações da conta!";
    }
    retry.Disconnect();
  }
  client.Disconnect();
  if (result.empty()) result = u"E-Mail enviado com sucesso para " + Destinatario;
  return result;
}

String TUtil::EnviarEMail2(String Host, String Porta, String Usuario, String Senha,
                           String Remetente, String NomeRemetente, String Destinatarios,
                           String Assunto, String texto, String CC, String CCO,
                           String ArquivosAnexos, String ArquivosEmbutidos,
                           String RequerAutenticacao) {
  Host = LowerCase(Host);
  try {
    util::TSmtpSettings settings;
    settings.Host = Host;
    settings.Port = StrToInt(Porta);
    settings.User = Usuario;
    settings.Password = Senha;
    settings.ConnectTimeoutMs = kEnviarEMail2TimeLimitMs;
    settings.ReadTimeoutMs = kEnviarEMail2TimeLimitMs;
    // "1" asks for TLS and the login; anything else talks plain SMTP without logging in.
    settings.ImplicitTls = settings.Login = RequerAutenticacao == u"1";

    util::TMailMessage message;
    message.FromName = NomeRemetente;
    message.FromAddress = Remetente;
    message.To = Destinatarios;
    message.Cc = CC;
    message.Bcc = CCO;
    message.Subject = Assunto;
    message.Related = true;
    message.Html = texto;
    message.Attachments = ExistingFiles(ArquivosAnexos);
    message.InlineImages = ExistingFiles(ArquivosEmbutidos);

    util::TSmtpClient client(settings);
    client.Connect();
    client.Send(message);
    client.Disconnect();
    return u"0";
  } catch (const Exception& e) {
    return u"#Erro: " + e.Message();
  } catch (const std::exception& e) {
    return u"#Erro: " + FromUtf8(e.what());
  }
}
