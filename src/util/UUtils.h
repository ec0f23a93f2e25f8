// TUtil: the maker's shared utility class. Class methods only, no state; each group is
// implemented in its own file of this folder (named in the group's heading).
#pragma once

#include <cstdint>
#include <memory>

#include "core/String.h"

class TVariant;    // core/Variant.h
class TDBGrid;     // data/DBGrid.h
class TColumn;     // data/DBGrid.h
class TForm;       // data/Forms.h
class TCepLookup;  // util/CepLookup.h
using TColor = int32_t;
// A form class: creates a new instance of the form, owned by the application.
using TFormClass = std::unique_ptr<TForm> (*)();

class TUtil {
 public:
  TUtil() = delete;

  // --- configuration (config.cpp) ------------------------------------------------------------
  // The value of key sVariavel in section sSessao of the INI file sArquivo, or sValor when the
  // file, section or key is missing. Never fails.
  static String GetIni(String sSessao, String sVariavel, String sValor, String sArquivo);
  // Stores sValor; the file is always either the old or the new whole file.
  // Throws Exception "Unable to write to %s" on failure.
  static void SetIni(String sSessao, String sVariavel, String sValor, String sArquivo);

  // --- user messages (messages.cpp) ----------------------------------------------------------
  static void Aviso(String Msg);
  static void Erro(String Msg);
  static void Info(String Msg);
  static bool Confirma(String Msg);
  static bool MensagemDlg(String txtMsg);
  static void AbreForm(TFormClass aClasseForm, TForm* aForm);

  // --- log file (log.cpp) --------------------------------------------------------------------
  // Appends a header line and Msg to the executable's ".log" file. Throws EInOutError.
  static void GravaLog(String Msg);

  // --- processes (processes.cpp) -------------------------------------------------------------
  static bool ExecAndWait(String FileName, String Params, uint16_t WindowState);
  static bool ExecProcess(String FileName, String Params, uint16_t WindowState, String ProcessName,
                          bool Wait);
  static void AbrePrograma(String URL);

  // --- package download (download.cpp) -------------------------------------------------------
  static void ServerResponseToFile(String URL);

  // --- version check (version.cpp) -----------------------------------------------------------
  static bool GetAtual();
  static String FileVersion(String Arquivo);
  static String VersaoExe();
  static String GetDomainServer();
  static String GetDomainLocal();
  static String GetHost(String Url);

  // --- tax documents (taxdocs.cpp) -----------------------------------------------------------
  static bool ValidaCNPJ(String numCNPJ);
  static bool ValidaCPF(String CPF);
  static bool ValidaDoc(String numDoc);
  static String TiraMascara(String text);
  static String SoNumero(String fField);
  static String FormataCNPJ(String cnpj);
  static String FormataCPF(String cpf);

  // --- state registration (stateregistration.cpp) --------------------------------------------
  static bool ValidarIE(String IE, String uf);

  // --- numbers, text and dates (numbers.cpp) -------------------------------------------------
  static double ArredondaPorDecimal(double valor, int32_t casasDecimais);
  static double Arredondar(double Valor, int32_t Dec);
  static double RoundTo5(double Valor, int32_t Casas);
  static String FormatFloatToStr2Decimal(double Value);
  static String StrZero(String Zeros, int32_t Quant);
  static String RemoveChrInvalidos(String str);
  static String FormataSQLEspacos(String texto);
  static TVariant ifthen(bool cond, TVariant aTrue, TVariant aFalse);
  static bool isDate(String Data);
  static String MostraData();
  static String MostraHora();
  static String LeituraLinhaArquivo(String texto, String Caracter, int32_t Posicao);
  static bool ValidaEMail(const String& EMailIn);

  // --- string scrambling (scramble.cpp) ------------------------------------------------------
  static String Criptografia(String mStr);
  static String EncryptStr(const String& Texto);
  static String DecryptSTR(const String& Texto);

  // --- e-mail (email.cpp) --------------------------------------------------------------------
  static String EnviaMail(String Email, String Conta, String Senha, String Autentica, String Smtp,
                          String Auth_SSL, String Nom_exibe, String Porta_smtp, String Corpo,
                          String Destinatario, String Assunto, String Anexo);
  static String EnviarEMail2(String Host, String Porta, String Usuario, String Senha,
                             String Remetente, String NomeRemetente, String Destinatarios,
                             String Assunto, String texto, String CC, String CCO,
                             String ArquivosAnexos, String ArquivosEmbutidos,
                             String RequerAutenticacao);

  // --- public lookups (lookups.cpp) ----------------------------------------------------------
  static std::unique_ptr<TCepLookup> BuscarCep(String cep);
  static void ConsultarCNPJCPF(String CNPJCPF);
  static String ConsultarCNPJInfoPlex(String CNPJ);
  static bool GetIBPT();
  static void SetIBPT();

  // --- system information (sysinfo.cpp) ------------------------------------------------------
  static String InfoCPU();
  static String Versao_windows();
  static bool isWindows10();
  static bool isRemoto();
  static String RetornaIP();
  static String RetornaHostName();
  static bool IsConnectedToInternet();
  static String GetMeusDocs();
  static String GetSysDir();
  static String GetTemporaryDir();
  static String GetWinDir();
  static char16_t GetWindowsDrive();
  static char16_t obterLetraDriveAtual();
  static String SerialNum(String FDrive);

  // --- grid and window helpers (grid.cpp) ----------------------------------------------------
  static void AlternarTituloGrid(TDBGrid& Grid, TColumn& Coluna, TColor Cor);
  static void OrdenarTituloGrid(TDBGrid& Grid, TColumn& Coluna, TColor Cor);
  static void AutoSizeDBGrid(TDBGrid& xDBGrid);
  static void DimensionarGrid(TDBGrid& dbg, TForm& formulario);
  static void FormataEscalaWindows(TForm& Form);
  static void WorkAreaModifc(TForm& nForm);

  // --- grid export (gridexport.cpp) ----------------------------------------------------------
  static bool GridToExcelFile(TDBGrid& Grid, String ExcelFile);
};
