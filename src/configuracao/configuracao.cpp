/*
 * Moves the program's settings between the INI file, a Configuracao record and the NF-e engine and
 * DANFE settings. LerConfiguracao fills the record and stops with ConfiguracaoFatal at the first
 * database, certificate or range setting it cannot use, after writing a line to the general log.
 * GravarConfiguracao writes the record back with passwords and mail texts encoded.
 * ValidarConfiguracao checks an edited record, repairs what it can and returns warnings that name
 * a tab and a field. AplicarConfiguracao copies the record into the engine and DANFE settings and
 * publishes the technical-responsible choice in a process-wide flag.
 */
#include "configuracao/configuracao.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "base/ini.hpp"
#include "base/log.hpp"
#include "base/pastas.hpp"
#include "base/texto.hpp"

#ifndef ZEBNFE_CSRT_PRODUCAO
#define ZEBNFE_CSRT_PRODUCAO ""
#endif
#ifndef ZEBNFE_CSRT_HOMOLOGACAO
#define ZEBNFE_CSRT_HOMOLOGACAO ""
#endif

namespace zeb {
namespace fs = std::filesystem;

namespace {

// Set by AplicarConfiguracao through DefinirResponsavelTecnico and read by
// ResponsavelTecnicoAtivo. It is atomic so other threads can read it without a lock.
std::atomic<bool> g_responsavelTecnico{false};

// Logs the message before throwing, so the reason is on record even when the caller sees only the
// exception. Each call stops LerConfiguracao and leaves the later fields unread.
[[noreturn]] void Fatal(const std::string& arqLogGeral, const char* msg) {
  AnexarArquivoLog(arqLogGeral, msg);
  throw ConfiguracaoFatal(msg);
}

// The error_code overload makes an unreadable path count as absent instead of throwing. An empty
// path is never a folder.
bool PastaExiste(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

bool ArquivoExiste(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

// "C:\Pasta\" → "C:\Pasta"; also the Linux separator.
std::string SemBarraFinal(const std::string& t) {
  // Strips one separator only, and a lone "/" or "\" stays as it is.
  if (t.size() > 1 && (t.back() == '\\' || t.back() == '/')) return t.substr(0, t.size() - 1);
  return t;
}

// Values above 1000 are taken as milliseconds already, and anything else as seconds. So 5 gives
// 5000, 1500 stays 1500, and 1000 itself gives 1000000.
int AguardarMs(int valor) { return valor > 1000 ? valor : valor * 1000; }

constexpr int kEsperaReciboSemChave = 5;  // seconds

}  // namespace

// Examples: "1, 3,5" and "" pass. "1,,3", ",1", "1," and a lone blank fail, since a comma or the
// end must follow at least one digit.
bool FaixaValida(const std::string& faixa) {
  // Digits separated by commas; blanks around them are allowed, empty pieces are not.
  bool digito = false;
  for (char ch : faixa) {
    if (ch >= '0' && ch <= '9') {
      digito = true;
    } else if (ch == ',') {
      if (!digito) return false;
      digito = false;
    } else if (ch != ' ') {
      return false;
    }
  }
  return faixa.empty() || digito;
}

// Converts the password to the ANSI code page, reverses the bytes and Base64-encodes them, and
// DecodificarSenha undoes these steps in the opposite order. An empty password is stored as empty
// text.
std::string CodificarSenha(const std::string& senha) {
  if (senha.empty()) return {};
  std::string ansi = Utf8ParaAnsi(senha);
  std::reverse(ansi.begin(), ansi.end());
  return Base64Codificar(ansi);
}

std::string DecodificarSenha(const std::string& codificada) {
  std::string ansi = Base64Decodificar(codificada);
  std::reverse(ansi.begin(), ansi.end());
  return AnsiParaUtf8(ansi);
}

// Each line is converted to ANSI and given CRLF, and every byte becomes two upper-case hex digits,
// so a one-character line becomes six digits.
std::string CodificarMensagem(const std::vector<std::string>& linhas) {
  static const char* hex = "0123456789ABCDEF";
  std::string bytes;
  for (const auto& l : linhas) bytes += Utf8ParaAnsi(l) + "\r\n";
  std::string saida;
  saida.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    saida.push_back(hex[c >> 4]);
    saida.push_back(hex[c & 15]);
  }
  return saida;
}

// Reads pairs of hex digits in either case and stops at the first pair that is not hex. An odd
// last digit is dropped.
std::vector<std::string> DecodificarMensagem(const std::string& hex) {
  auto valor = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int a = valor(hex[i]), b = valor(hex[i + 1]);
    if (a < 0 || b < 0) break;
    bytes.push_back(static_cast<char>(a * 16 + b));
  }
  return DividirLinhas(AnsiParaUtf8(bytes));
}

// Built once on the first call, and callers see the states in this order.
const std::vector<std::string>& ListaUFs() {
  static const std::vector<std::string> ufs{"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO",
                                            "MA", "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI",
                                            "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};
  return ufs;
}

// Reads every section into c, and only the database settings, the certificate pair and the range
// can stop it. ClientSQL11, AdicionarLiteral and the batch size are not read from the file; they
// are reset to fixed values.
void LerConfiguracao(Configuracao& c, const std::string& arqLogGeral) {
  ArquivoIni ini(c.arqIni);
  const std::string bd = "Banco de Dados", cert = "Certificado", geral = "Geral", arq = "Arquivo",
                    danfe = "DANFE", ws = "WebService", proxy = "Proxy", email = "Email";

  c.modoExecucao = ini.LerInteiro(geral, "ModoExecucao", 0);

  c.tipoBd = ini.LerInteiro(bd, "Tipo", 0);
  // A type outside 0 to 3 is fatal before any other database field is read.
  if (c.tipoBd < 0 || c.tipoBd > 3) Fatal(arqLogGeral, kMsgFatalBanco);
  c.driverSqlServer = Trim(ini.LerTexto(bd, "DriverSQLServer", "FreeTDS"));
  c.driverOracle = Trim(ini.LerTexto(bd, "DriverOracle", "Oracle"));
  // Type 1 needs no server, so any Servidor value is dropped.
  c.hostBd = c.tipoBd == 1 ? std::string() : Trim(ini.LerTexto(bd, "Servidor"));
  c.nomeBd = Trim(ini.LerTexto(bd, "DataBase"));
  c.usuarioBd = Trim(ini.LerTexto(bd, "Usuario"));
  c.senhaBd = DecodificarSenha(ini.LerTexto(bd, "Senha"));
  c.clientSQL11 = false;
  // Each type demands its own fields. Types 0 and 1 need a password, type 3 may have none, and
  // type 2 needs only the file name.
  switch (c.tipoBd) {
    case 0:
      if (c.hostBd.empty() || c.nomeBd.empty() || c.usuarioBd.empty() || c.senhaBd.empty())
        Fatal(arqLogGeral, kMsgFatalBanco);
      break;
    case 1:
      if (c.nomeBd.empty() || c.usuarioBd.empty() || c.senhaBd.empty()) Fatal(arqLogGeral, kMsgFatalBanco);
      break;
    case 2:  // SQLite: DataBase is the file
      if (c.nomeBd.empty()) Fatal(arqLogGeral, kMsgFatalBanco);
      break;
    case 3:  // PostgreSQL: a local server may trust its users without a password
      if (c.hostBd.empty() || c.nomeBd.empty() || c.usuarioBd.empty()) Fatal(arqLogGeral, kMsgFatalBanco);
      break;
  }

  // A certificate password means a PFX file, whose path is then required. With no password the
  // serial number is required instead, and the other pair is left unread.
  c.senhaCert = DecodificarSenha(ini.LerTexto(cert, "Senha"));
  if (!c.senhaCert.empty()) {
    c.caminhoCert = ini.LerTexto(cert, "Caminho");
    if (c.caminhoCert.empty()) Fatal(arqLogGeral, kMsgFatalCertificado);
  } else {
    c.numSerieCert = ini.LerTexto(cert, "NumSerie");
    if (c.numSerieCert.empty()) Fatal(arqLogGeral, kMsgFatalCertificado);
  }
  c.pastaCertificados = ini.LerTexto(cert, "PastaCertificados");
  c.pinTokenCert = DecodificarSenha(ini.LerTexto(cert, "PinToken"));
  c.moduloPKCS11 = Trim(ini.LerTexto(cert, "ModuloPKCS11"));
  c.XmlSignLib = ini.LerInteiro(cert, "XmlSignLib", 0);
  c.HttpLib = ini.LerInteiro(cert, "HttpLib", 0);
  c.CryptLib = ini.LerInteiro(cert, "CryptLib", 0);
  c.SSLLib = ini.LerInteiro(cert, "SSLLib", 0);

  c.localArquivo = ini.LerTexto(geral, "PathSalvar");
  c.localLogo = ini.LerTexto(geral, "LogoMarca");
  c.marcadagua = ini.LerTexto(geral, "Marcadagua");
  c.filial = Trim(ini.LerTexto(geral, "Filial"));
  c.faixa = Trim(ini.LerTexto(geral, "Faixa"));
  if (!FaixaValida(c.faixa)) Fatal(arqLogGeral, kMsgFatalFaixa);
  // A batch always holds one document, and GravarConfiguracao writes the same 1.
  c.qtdeLote = 1;
  c.limLog = ini.LerInteiro(geral, "LimiteLog", 5000);
  c.modoExecucao = ini.LerInteiro(geral, "ModoExecucao", 0);
  c.salvarXmlBd = ini.LerBooleano(geral, "SalvarXmlBd", false);
  c.nomeAppMonitoramento = ini.LerTexto(geral, "NomeAppMonitoramento");
  c.naoMostrarFatDesc = ini.LerBooleano(geral, "NaoMostrarFatDesc", false);
  c.gerarTag938 = ini.LerBooleano(geral, "GerarTag938", false);
  c.mostrarResponsavel = ini.LerBooleano(geral, "MostrarResponsavel", false);

  c.pastaMensal = ini.LerBooleano(arq, "PastaMensal", true);
  c.addLiteral = false;
  c.emissaoPathNFe = ini.LerBooleano(arq, "EmissaoPathNFe", false);
  c.localNfe = ini.LerTexto(arq, "PathNFe");
  c.localCan = ini.LerTexto(arq, "PathCan");
  c.localPdf = ini.LerTexto(arq, "PathPdf");
  c.localInu = ini.LerTexto(arq, "PathInu");
  c.localDpec = ini.LerTexto(arq, "PathDPEC");
  c.localCartaCorrecao = ini.LerTexto(arq, "PathCartaCorrecao");

  c.site = ini.LerTexto(danfe, "Site");
  c.email = ini.LerTexto(danfe, "Email");
  c.fax = ini.LerTexto(danfe, "Fax");
  c.impressora = ini.LerTexto(danfe, "Impressora");
  c.impDesc = ini.LerBooleano(danfe, "Imprime Desc", false);
  c.unComercialTributavel = ini.LerBooleano(danfe, "Unidade Comercial", false);
  c.impHoraData = ini.LerBooleano(danfe, "Imprime Data", false);
  c.impValLiq = ini.LerBooleano(danfe, "Imprime Valor", false);
  c.impExpLogo = ini.LerBooleano(danfe, "Expande Logo", true);
  c.impLarguraCodProd = ini.LerInteiro(danfe, "LarguraCodProd", 54);
  c.impFonteRazaoSocial = ini.LerInteiro(danfe, "FonteRazaoSocial", 8);
  c.impFonteEndereco = ini.LerInteiro(danfe, "FonteEndereco", 0);
  c.impFonteDemais = ini.LerInteiro(danfe, "FonteDemais", 8);
  c.impFonteInformacoes = ini.LerInteiro(danfe, "FonteInformacoes", 8);
  c.impAlturaCampos = ini.LerInteiro(danfe, "AlturaCampos", 30);
  c.impCasasDecimaisQtd = ini.LerInteiro(danfe, "DecimaisQTD", 0);
  c.impCasasDecimaisValor = ini.LerInteiro(danfe, "DecimaisValor", 0);
  c.tipoDanfe = ini.LerInteiro(danfe, "Tipo", 0);

  c.ufWs = ini.LerTexto(ws, "UF", "MG");
  c.ambienteWs = ini.LerInteiro(ws, "Ambiente", 0);
  // An absent wait or interval is the window's shortest (5 s): the stored default of
  // 1000 would read as seconds, over sixteen minutes before each receipt query.
  c.tempoRetorno = ini.LerInteiro(ws, "Timeout", kEsperaReciboSemChave);
  c.tentativaRetorno = ini.LerInteiro(ws, "Tentativa", 5);
  c.intervaloBuscaWs = ini.LerInteiro(ws, "Intervalo", kEsperaReciboSemChave);
  c.sincrono = ini.LerBooleano(ws, "Sincrono", true);
  c.conexaolenta = ini.LerBooleano(ws, "ConexaoLenta", false);
  c.fuso = ini.LerBooleano(ws, "Fuso", false);
  c.tzantigo = ini.LerBooleano(ws, "TZAntigo", false);
  c.SSLType = ini.LerInteiro(ws, "SSLType", 0);
  // Synchronous sending ignores the three polling settings and sets each to 1. Unless ConexaoLenta
  // is on, AplicarConfiguracao turns this into one-second waits and one attempt.
  if (c.sincrono) c.tempoRetorno = c.tentativaRetorno = c.intervaloBuscaWs = 1;
  c.arquivoCA = ini.LerTexto(ws, "ArquivoCA");
  c.verificarCertificadoServidor = ini.LerBooleano(ws, "VerificarCertificadoServidor", true);
  c.arquivoServicos = ini.LerTexto(ws, "ArquivoServicos");
  // Stored in seconds. The default is the engine's millisecond default divided by 1000, and
  // AplicarConfiguracao multiplies it back.
  c.ociosidadeConexao = ini.LerInteiro(ws, "OciosidadeConexao", nfe::kOciosidadeMaximaConexaoPadrao / 1000);
  // Kept between 1 and kEnvioParaleloMaximo, whatever the file holds.
  c.envioParalelo = std::clamp(ini.LerInteiro(ws, "EnvioParalelo", 1), 1, kEnvioParaleloMaximo);

  c.hostProxy = ini.LerTexto(proxy, "Host");
  c.portaProxy = ini.LerTexto(proxy, "Porta");
  c.usuarioProxy = ini.LerTexto(proxy, "User");
  c.senhaProxy = DecodificarSenha(ini.LerTexto(proxy, "Pass"));

  c.hostSmtp = ini.LerTexto(email, "Host");
  c.portaSmtp = ini.LerTexto(email, "Port");
  c.usuarioSmtp = ini.LerTexto(email, "User");
  // User2 is read only when User is set, and it falls back to User. With no User it is empty.
  c.usuario2Smtp = c.usuarioSmtp.empty() ? std::string() : ini.LerTexto(email, "User2", c.usuarioSmtp);
  // These two defaults are c's current values, so an absent key leaves whatever the caller put
  // there.
  c.usuarioResponsavel = ini.LerTexto(email, "UsarioResponsavel", c.usuarioResponsavel);
  c.emailAuditoria = ini.LerTexto(email, "EmailAuditoria", c.emailAuditoria);
  c.senhaSmtp = DecodificarSenha(ini.LerTexto(email, "Pass"));
  c.assuntoEmail = ini.LerTexto(email, "Assunto");
  c.assuntoEmailCancelado = ini.LerTexto(email, "AssuntoCancelado");
  c.sslEmail = ini.LerBooleano(email, "SSL", false);
  c.tlsEmail = ini.LerBooleano(email, "TLS", false);
  c.transportadoraEmail = ini.LerBooleano(email, "Transportadora", false);
  c.transportadoraSimplesEmail = ini.LerBooleano(email, "TransportadoraSimples", false);
  // The mail texts are kept as hex of their ANSI bytes, as CodificarMensagem writes them.
  c.mensagem = DecodificarMensagem(ini.LerTexto(email, "Mensagem"));
  c.mensagemCancelado = DecodificarMensagem(ini.LerTexto(email, "MensagemCancelado"));
  c.verificarCertificadoSmtp = ini.LerBooleano(email, "VerificarCertificado", true);

  c.respTecCNPJ = ini.LerTexto("RespTec", "CNPJ");
  c.respTecContato = ini.LerTexto("RespTec", "Contato");
  c.respTecEmail = ini.LerTexto("RespTec", "Email");
  c.respTecFone = ini.LerTexto("RespTec", "Fone");
}

// Writes the record's fields under the same sections and keys that LerConfiguracao reads, encoding
// the passwords and mail texts on the way.
void GravarConfiguracao(const Configuracao& c, const std::string& arqIni) {
  ArquivoIni ini(arqIni);
  const std::string bd = "Banco de Dados", cert = "Certificado", geral = "Geral", arq = "Arquivo",
                    danfe = "DANFE", ws = "WebService", proxy = "Proxy", email = "Email";
  ini.GravarInteiro(bd, "Tipo", c.tipoBd);
  ini.GravarTexto(bd, "Servidor", c.hostBd);
  ini.GravarTexto(bd, "DataBase", c.nomeBd);
  ini.GravarTexto(bd, "Usuario", c.usuarioBd);
  ini.GravarTexto(bd, "Senha", CodificarSenha(c.senhaBd));
  ini.GravarBooleano(bd, "ClientSQL11", c.clientSQL11);
  ini.GravarTexto(bd, "DriverSQLServer", c.driverSqlServer);
  ini.GravarTexto(bd, "DriverOracle", c.driverOracle);

  // The certificate password decides which pair is written, as it does in LerConfiguracao.
  if (!c.senhaCert.empty()) {
    ini.GravarTexto(cert, "Caminho", c.caminhoCert);
    ini.GravarTexto(cert, "Senha", CodificarSenha(c.senhaCert));
  } else {
    ini.GravarTexto(cert, "NumSerie", c.numSerieCert);
  }
  ini.GravarInteiro(cert, "XmlSignLib", c.XmlSignLib);
  ini.GravarInteiro(cert, "HttpLib", c.HttpLib);
  ini.GravarInteiro(cert, "CryptLib", c.CryptLib);
  ini.GravarInteiro(cert, "SSLLib", c.SSLLib);
  ini.GravarTexto(cert, "PastaCertificados", c.pastaCertificados);
  ini.GravarTexto(cert, "PinToken", CodificarSenha(c.pinTokenCert));
  ini.GravarTexto(cert, "ModuloPKCS11", c.moduloPKCS11);

  ini.GravarTexto(geral, "PathSalvar", c.localArquivo);
  ini.GravarTexto(geral, "LogoMarca", c.localLogo);
  ini.GravarTexto(geral, "Marcadagua", c.marcadagua);
  ini.GravarTexto(geral, "Filial", c.filial);
  ini.GravarTexto(geral, "Faixa", c.faixa);
  // Always 1, matching qtdeLote in LerConfiguracao.
  ini.GravarInteiro(geral, "QuantidadeLote", 1);
  ini.GravarInteiro(geral, "LimiteLog", c.limLog);
  ini.GravarInteiro(geral, "ModoExecucao", c.modoExecucao);
  ini.GravarBooleano(geral, "SalvarXmlBd", c.salvarXmlBd);
  ini.GravarTexto(geral, "NomeAppMonitoramento", c.nomeAppMonitoramento);
  ini.GravarBooleano(geral, "NaoMostrarFatDesc", c.naoMostrarFatDesc);
  ini.GravarBooleano(geral, "GerarTag938", c.gerarTag938);
  ini.GravarBooleano(geral, "MostrarResponsavel", c.mostrarResponsavel);

  ini.GravarBooleano(arq, "PastaMensal", c.pastaMensal);
  ini.GravarTexto(arq, "PathNFe", c.localNfe);
  ini.GravarTexto(arq, "PathCan", c.localCan);
  ini.GravarTexto(arq, "PathPdf", c.localPdf);
  ini.GravarTexto(arq, "PathInu", c.localInu);

  ini.GravarTexto(danfe, "Site", c.site);
  ini.GravarTexto(danfe, "Email", c.email);
  ini.GravarTexto(danfe, "Fax", c.fax);
  ini.GravarTexto(danfe, "Impressora", c.impressora);
  ini.GravarBooleano(danfe, "Imprime Desc", c.impDesc);
  ini.GravarBooleano(danfe, "Unidade Comercial", c.unComercialTributavel);
  ini.GravarBooleano(danfe, "Imprime Data", c.impHoraData);
  ini.GravarBooleano(danfe, "Imprime Valor", c.impValLiq);
  ini.GravarBooleano(danfe, "Expande Logo", c.impExpLogo);
  ini.GravarInteiro(danfe, "LarguraCodProd", c.impLarguraCodProd);
  ini.GravarInteiro(danfe, "FonteRazaoSocial", c.impFonteRazaoSocial);
  ini.GravarInteiro(danfe, "FonteEndereco", c.impFonteEndereco);
  ini.GravarInteiro(danfe, "FonteDemais", c.impFonteDemais);
  ini.GravarInteiro(danfe, "FonteInformacoes", c.impFonteInformacoes);
  ini.GravarInteiro(danfe, "AlturaCampos", c.impAlturaCampos);
  ini.GravarInteiro(danfe, "DecimaisQTD", c.impCasasDecimaisQtd);
  ini.GravarInteiro(danfe, "DecimaisValor", c.impCasasDecimaisValor);
  ini.GravarInteiro(danfe, "Tipo", c.tipoDanfe);

  ini.GravarTexto(ws, "UF", c.ufWs);
  ini.GravarInteiro(ws, "Ambiente", c.ambienteWs);
  ini.GravarInteiro(ws, "Timeout", c.tempoRetorno);
  ini.GravarInteiro(ws, "Tentativa", c.tentativaRetorno);
  ini.GravarInteiro(ws, "Intervalo", c.intervaloBuscaWs);
  ini.GravarBooleano(ws, "Sincrono", c.sincrono);
  ini.GravarBooleano(ws, "ConexaoLenta", c.conexaolenta);
  ini.GravarBooleano(ws, "Fuso", c.fuso);
  ini.GravarBooleano(ws, "TZAntigo", c.tzantigo);
  ini.GravarInteiro(ws, "SSLType", c.SSLType);
  ini.GravarTexto(ws, "ArquivoCA", c.arquivoCA);
  ini.GravarBooleano(ws, "VerificarCertificadoServidor", c.verificarCertificadoServidor);
  ini.GravarTexto(ws, "ArquivoServicos", c.arquivoServicos);

  ini.GravarTexto(proxy, "Host", c.hostProxy);
  ini.GravarTexto(proxy, "Porta", c.portaProxy);
  ini.GravarTexto(proxy, "User", c.usuarioProxy);
  ini.GravarTexto(proxy, "Pass", CodificarSenha(c.senhaProxy));

  ini.GravarTexto(email, "Host", c.hostSmtp);
  ini.GravarTexto(email, "Port", c.portaSmtp);
  ini.GravarTexto(email, "User", c.usuarioSmtp);
  ini.GravarTexto(email, "User2", c.usuario2Smtp);
  ini.GravarTexto(email, "UsarioResponsavel", c.usuarioResponsavel);
  ini.GravarTexto(email, "EmailAuditoria", c.emailAuditoria);
  ini.GravarTexto(email, "Pass", CodificarSenha(c.senhaSmtp));
  ini.GravarTexto(email, "Assunto", c.assuntoEmail);
  ini.GravarTexto(email, "AssuntoCancelado", c.assuntoEmailCancelado);
  ini.GravarBooleano(email, "SSL", c.sslEmail);
  ini.GravarBooleano(email, "TLS", c.tlsEmail);
  ini.GravarBooleano(email, "Transportadora", c.transportadoraEmail);
  ini.GravarBooleano(email, "TransportadoraSimples", c.transportadoraSimplesEmail);
  ini.GravarTexto(email, "Mensagem", CodificarMensagem(c.mensagem));
  ini.GravarTexto(email, "MensagemCancelado", CodificarMensagem(c.mensagemCancelado));
  ini.GravarBooleano(email, "VerificarCertificado", c.verificarCertificadoSmtp);

  ini.GravarTexto("RespTec", "CNPJ", c.respTecCNPJ);
  ini.GravarTexto("RespTec", "Contato", c.respTecContato);
  ini.GravarTexto("RespTec", "Email", c.respTecEmail);
  ini.GravarTexto("RespTec", "Fone", c.respTecFone);
  ini.Salvar();
}

// Checks a record the user edited and repairs it in place: paths are trimmed and lose a final
// separator. An invalid range falls back to faixaAnterior when that is valid, and to empty
// otherwise. Each warning carries the message, the tab and the field to focus.
std::vector<AvisoConfiguracao> ValidarConfiguracao(Configuracao& c, const std::string& faixaAnterior) {
  std::vector<AvisoConfiguracao> avisos;
  // An empty certificate path raises no warning, since the serial-number form needs no path.
  if (!ArquivoExiste(c.caminhoCert) && !Trim(c.caminhoCert).empty())
    avisos.push_back({"Por favor, selecione um arquivo .pfx válido.", "Certificado", "edtCaminho"});
  if (std::string t = Trim(c.localArquivo); !t.empty()) {
    c.localArquivo = SemBarraFinal(t);
    if (!PastaExiste(c.localArquivo))
      avisos.push_back({"Por favor, selecione um diretório para armazenar arquivos de envio e retorno válido.",
                        "Geral", "edtPathLogs"});
  }
  // An empty PathNFe is never a folder, so it always warns, unlike PathSalvar, which may be left
  // empty.
  if (!PastaExiste(c.localNfe)) {
    c.localNfe = SemBarraFinal(Trim(c.localNfe));
    avisos.push_back(
        {"Por favor, selecione um diretório para armazenar arquivos processados da NFe.", "Diretórios", "edtPathNFe"});
  }
  // The PDF folder is only tidied, never checked.
  if (std::string t = Trim(c.localPdf); !t.empty()) c.localPdf = SemBarraFinal(t);
  if (!PastaExiste(c.localInu)) {
    c.localInu = SemBarraFinal(Trim(c.localInu));
    avisos.push_back({"Por favor, selecione um diretório para armazenar arquivos processados de inutilização NFe.",
                      "Diretórios", "edtPathInu"});
  }
  if (!FaixaValida(Trim(c.faixa))) {
    avisos.push_back({"Faixa de NumOrd inválida: use apenas dígitos separados por vírgula (ex.: 1,3,5). "
                      "A faixa anterior foi mantida.",
                      "Geral", "edtFaixa"});
    // Example: "1,,2" with a previous "1,2" keeps "1,2". With an invalid previous range, the range
    // becomes empty.
    c.faixa = FaixaValida(Trim(faixaAnterior)) ? faixaAnterior : std::string();
  }
  // Runs last, after every check, whatever warnings were found.
  LimparMonitoramentoManual(c);
  return avisos;
}

void LimparMonitoramentoManual(Configuracao& c) {
  // In execution mode 0 no monitoring application name is kept.
  if (c.modoExecucao == 0) c.nomeAppMonitoramento.clear();
}

bool ResponsavelTecnicoAtivo() { return g_responsavelTecnico.load(); }
void DefinirResponsavelTecnico(bool ativo) { g_responsavelTecnico.store(ativo); }

// Copies the record into the engine settings m and the DANFE settings d in numbered steps.
// pastaBase holds the Logs folder and the data folder with the schemas.
void AplicarConfiguracao(const Configuracao& c, const std::string& pastaBase, nfe::Configuracoes& m,
                         danfe::ConfiguracaoDANFE& d) {
  using namespace nfe;
  std::string pastaSemCriar;
  // 1. Certificate
  if (!c.senhaCert.empty()) {
    m.Certificados.ArquivoPFX = c.caminhoCert;
    m.Certificados.Senha = c.senhaCert;
  } else {
    m.Certificados.NumeroSerie = c.numSerieCert;
  }
  m.Certificados.PastaCertificados = c.pastaCertificados;
  m.Certificados.PinToken = c.pinTokenCert;
  m.Certificados.ModuloPKCS11 = c.moduloPKCS11;
  m.Certificados.VerificarValidade = false;
  // 2. Request/response files
  if (!Trim(c.localArquivo).empty()) {
    m.Geral.Salvar = true;
    m.Arquivos.PathSalvar = c.localArquivo;
  } else {
    m.Geral.Salvar = false;
    fs::path logs = fs::path(pastaBase) / "Logs";
    // A folder that cannot be made does not stop the settings that follow; it is told at the end.
    std::error_code ec;
    fs::create_directories(logs, ec);
    if (ec) pastaSemCriar = "Não foi possível criar a pasta " + logs.string() + ": " + ec.message();
    m.Arquivos.PathSalvar = logs.string();
  }
  // 3. Providers: the umbrella first, it re-derives the other three
  m.Geral.DefinirSSLLib(EnumDeOrdinal<TSSLLib>(c.SSLLib, NomesSSLLib));
  m.Geral.SSLCryptLib = EnumDeOrdinal<TSSLCryptLib>(c.CryptLib, NomesCryptLib);
  m.Geral.SSLHttpLib = EnumDeOrdinal<TSSLHttpLib>(c.HttpLib, NomesHttpLib);
  m.Geral.SSLXmlSignLib = EnumDeOrdinal<TSSLXmlSignLib>(c.XmlSignLib, NomesXmlSignLib);
  // 4.
  m.Geral.VersaoDF = "4.00";
  m.Geral.ModeloDF = "55";
  // 5.
  m.Geral.CamposFatObrigatorios = !c.naoMostrarFatDesc;
  m.Geral.ForcarGerarTagRejeicao938 = c.gerarTag938 ? TForcarGeracaoTag::fgtSempre : TForcarGeracaoTag::fgtNunca;
  // 6. Technical responsible
  DefinirResponsavelTecnico(c.mostrarResponsavel);
  // The flag is published whether or not it is on, but the token pair is set only when it is on.
  if (c.mostrarResponsavel) {
    // Ambiente 1 takes ZEBNFE_CSRT_PRODUCAO with id 1, and every other value takes
    // ZEBNFE_CSRT_HOMOLOGACAO with id 2.
    if (c.ambienteWs == 1) {
      m.RespTec.IdCSRT = 1;
      m.RespTec.CSRT = ZEBNFE_CSRT_PRODUCAO;
    } else {
      m.RespTec.IdCSRT = 2;
      m.RespTec.CSRT = ZEBNFE_CSRT_HOMOLOGACAO;
    }
  }
  // 7.
  m.SSLType = EnumDeOrdinal<TSSLType>(c.SSLType, NomesSSLType);
  m.PathSchemas = PastaDeDados(pastaBase, "Schemas");
  // 8. Files
  m.Arquivos.Salvar = true;
  m.Arquivos.SalvarEvento = true;
  m.Arquivos.SepararPorMes = c.pastaMensal;
  m.Arquivos.AdicionarLiteral = false;
  m.Arquivos.EmissaoPathNFe = c.emissaoPathNFe;
  m.Arquivos.PathNFe = c.localNfe;
  m.Arquivos.PathEvento = c.localCan;
  m.Arquivos.PathInu = c.localInu;
  // 9. Web services (an unknown environment stops here, as the engine's setter raises)
  m.WebServices.QuebradeLinha = ";";
  m.WebServices.UF = c.ufWs;
  m.WebServices.Ambiente = StrToTpAmb(std::to_string(c.ambienteWs));
  m.WebServices.Visualizar = false;
  // When TZAntigo is off, the detection mode stays as m had it.
  if (c.tzantigo) m.WebServices.TimeZoneConf.ModoDeteccao = TTimeZoneModoDeteccao::tzTabelaUF;
  m.WebServices.ArquivoCA = c.arquivoCA;
  m.WebServices.VerificarCertificadoServidor = c.verificarCertificadoServidor;
  m.WebServices.ArquivoServicos = c.arquivoServicos;
  // Seconds in the record become milliseconds in the engine, and a negative value becomes 0.
  m.WebServices.OciosidadeMaximaConexao = std::max(0, c.ociosidadeConexao) * 1000;
  // 10. Receipt polling
  if (c.conexaolenta) {
    m.WebServices.AjustaAguardaConsultaRet = true;
    m.WebServices.TimeOut = 20000;
    m.WebServices.AguardarConsultaRet = 10000;
    m.WebServices.IntervaloTentativas = 2000;
    m.WebServices.Tentativas = 15;
  } else {
    // Only the default of 5 lets the engine adjust the wait.
    m.WebServices.AjustaAguardaConsultaRet = c.tempoRetorno == 5;
    // Example: Timeout 5 and Intervalo 5 give 5000 ms each. With Sincrono on they were set to 1,
    // which gives 1000 ms each.
    m.WebServices.AguardarConsultaRet = AguardarMs(c.tempoRetorno);
    m.WebServices.IntervaloTentativas = AguardarMs(c.intervaloBuscaWs);
    m.WebServices.Tentativas = c.tentativaRetorno;
  }
  // 11. Proxy
  m.WebServices.ProxyHost = c.hostProxy;
  m.WebServices.ProxyPort = c.portaProxy;
  m.WebServices.ProxyUser = c.usuarioProxy;
  m.WebServices.ProxyPass = c.senhaProxy;
  // 12. DANFE
  using namespace danfe;
  d.QuebraLinhaEmDetalhamentos = false;
  d.ExibeCampoFatura = true;
  d.ImprimeDescPorPercentual = c.impDesc;
  d.ExibeCampoDePagamento = TInformacoesDePagamento::eipQuadro;
  d.LarguraCodProd = c.impLarguraCodProd;
  d.Fonte.TamanhoFonteRazaoSocial = c.impFonteRazaoSocial;
  d.Fonte.TamanhoFonteEndereco = c.impFonteEndereco;
  d.Fonte.TamanhoFonteDemaisCampos = c.impFonteDemais;
  d.Fonte.TamanhoFonteInformacoesComplementares = c.impFonteInformacoes;
  d.AltLinhaComun = c.impAlturaCampos;
  d.MarcadAgua = c.marcadagua;
  d.ExibeDadosDocReferenciados = false;
  // Without the flag, ImprimeValor keeps the value d already had.
  if (c.unComercialTributavel) d.ImprimeValor = TImprimirUnidQtdeValor::iuComercialETributavel;
  // 13.
  d.TipoDANFE = c.tipoDanfe == 2 ? TTipoDANFE::tiPaisagem : TTipoDANFE::tiRetrato;
  d.Logo = c.localLogo;
  d.Sistema = "Gerado por Tessarim";
  d.Site = c.site;
  d.Email = c.email;
  d.MostraPreview = false;
  d.NumCopias = 1;
  d.MargemInferior = 7;
  d.MargemSuperior = 7;
  d.MargemDireita = 5;
  d.MargemEsquerda = 5;
  d.PathPDF = c.localPdf;
  // Two decimals are always added, so DecimaisQTD 0 gives a qCom of 2.
  d.CasasDecimais.qCom = c.impCasasDecimaisQtd + 2;
  d.CasasDecimais.vUnCom = c.impCasasDecimaisValor + 2;
  d.ImprimeTotalLiquido = c.impValLiq;
  d.ExpandeLogoMarca = c.impExpLogo;
  d.Impressora = c.impressora;
  d.HoraPelaUF = c.tzantigo;
  // Thrown last, after m and d are fully set, so the applied settings stay in place when the
  // caller catches it.
  if (!pastaSemCriar.empty()) throw std::runtime_error(pastaSemCriar);
}

}  // namespace zeb
