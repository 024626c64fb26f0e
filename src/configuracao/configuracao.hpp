#pragma once
// The settings record (fields of the main window) and the operations that move it
// between the INI file, the window's controls and the engine.
#include <stdexcept>
#include <string>
#include <vector>

#include "danfe/configuracao_danfe.hpp"
#include "nfe/modelo/configuracoes.hpp"

namespace zeb {

class Logs;

// The most documents sent at the same time by one instance (a connection to the database
// and one to the authorizer each).
inline constexpr int kEnvioParaleloMaximo = 64;

struct Configuracao {
  // [Banco de Dados]
  int tipoBd = 0;  // 0 SQL Server, 1 Oracle, 2 SQLite, 3 PostgreSQL
  std::string hostBd, nomeBd, usuarioBd, senhaBd;
  bool clientSQL11 = false;
  std::string driverSqlServer = "FreeTDS", driverOracle = "Oracle";  // ODBC driver names
  // [Certificado]
  std::string numSerieCert, caminhoCert, senhaCert;
  std::string pastaCertificados;
  // A3: the PIN of the token holding the NumSerie certificate (coded like the passwords)
  // and the vendor's PKCS#11 module when p11-kit does not list it.
  std::string pinTokenCert, moduloPKCS11;
  int SSLLib = 0, CryptLib = 0, HttpLib = 0, XmlSignLib = 0, SSLType = 0;
  // [Geral]
  std::string localArquivo, localLogo, marcadagua;
  std::string filial, faixa;
  int qtdeLote = 1;
  int limLog = 5000;
  int modoExecucao = 0;
  bool salvarXmlBd = false;
  std::string nomeAppMonitoramento;
  bool naoMostrarFatDesc = false, gerarTag938 = false, mostrarResponsavel = false;
  // [Arquivo]
  bool pastaMensal = true, emissaoPathNFe = false, addLiteral = false;
  std::string localNfe, localCan, localPdf, localInu, localDpec, localCartaCorrecao;
  // [DANFE]
  std::string site, email, fax, impressora;
  bool impDesc = false, unComercialTributavel = false, impHoraData = false, impValLiq = false,
       impExpLogo = true;
  int impLarguraCodProd = 54, impFonteRazaoSocial = 8, impFonteEndereco = 0, impFonteDemais = 8,
      impFonteInformacoes = 8, impAlturaCampos = 30;
  int impCasasDecimaisQtd = 0, impCasasDecimaisValor = 0;
  int tipoDanfe = 1;
  // [WebService]
  std::string ufWs = "MG";
  int ambienteWs = 0;
  int tempoRetorno = 1000, tentativaRetorno = 5, intervaloBuscaWs = 1000;
  bool sincrono = true, conexaolenta = false, fuso = false, tzantigo = false;
  std::string arquivoCA, arquivoServicos;
  bool verificarCertificadoServidor = true;
  // Seconds a kept-alive connection to the authorizer may stay idle and be reused; only
  // read, as an adjustment for a load balancer with a shorter limit.
  int ociosidadeConexao = nfe::kOciosidadeMaximaConexaoPadrao / 1000;
  // Documents the sending processor authorizes at the same time (each with its own
  // database and authorizer connections); 1 sends one after the other. Only read.
  int envioParalelo = 1;
  // [Proxy]
  std::string hostProxy, portaProxy, usuarioProxy, senhaProxy;
  // [Email]
  std::string hostSmtp, portaSmtp, usuarioSmtp, usuario2Smtp, senhaSmtp;
  std::string usuarioResponsavel, emailAuditoria;
  std::string assuntoEmail, assuntoEmailCancelado;
  std::vector<std::string> mensagem, mensagemCancelado;
  bool sslEmail = false, tlsEmail = false, transportadoraEmail = false, transportadoraSimplesEmail = false;
  bool verificarCertificadoSmtp = true;
  // [RespTec]: the technical responsible printed in infRespTec
  std::string respTecCNPJ, respTecContato, respTecEmail, respTecFone;

  std::string arqIni;
};

// The fatal settings of LerConfiguracao. The line has already been appended to the
// general log when this is thrown; the front end ends the process.
struct ConfiguracaoFatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline const char* kMsgFatalBanco = "Verifique as configurações setadas no arquivo .ini para [Banco de Dados].";
inline const char* kMsgFatalCertificado =
    "Verifique as configurações setadas no arquivo .ini para [Certificado Digital].";

inline const char* kMsgFatalFaixa =
    "Verifique as configurações setadas no arquivo .ini para [Geral] Faixa: use apenas dígitos separados por "
    "vírgula (ex.: 1,3,5).";
// Faixa enters the selection statements as typed: only digits, commas and blanks.
bool FaixaValida(const std::string& faixa);

// Reversed, Windows-1252, Base64 ("abc" is stored as "Y2Jh"). Long passwords are kept
// on one line: the reader skips line breaks anyway, and a profile value cannot hold them.
std::string CodificarSenha(const std::string& senha);
std::string DecodificarSenha(const std::string& codificada);
// Message bodies: every line + CR LF in Windows-1252, two upper-case hex digits per byte.
std::string CodificarMensagem(const std::vector<std::string>& linhas);
std::vector<std::string> DecodificarMensagem(const std::string& hex);

// file → fields. Throws ConfiguracaoFatal after logging the line to arqLogGeral.
void LerConfiguracao(Configuracao& cfg, const std::string& arqLogGeral);
// values of the controls → file (only the keys written change).
void GravarConfiguracao(const Configuracao& controles, const std::string& arqIni);

struct AvisoConfiguracao {
  std::string mensagem;
  std::string pagina;    // "Certificado", "Geral", "Diretórios"
  std::string controle;  // the edit that gets the focus
};
// Advisory checks; may rewrite the path edits of `controles`. Never blocks the save; an
// invalid faixa is replaced by `faixaAnterior`, since the file must stay readable.
std::vector<AvisoConfiguracao> ValidarConfiguracao(Configuracao& controles, const std::string& faixaAnterior = "");
// Manual mode saves no heartbeat name.
void LimparMonitoramentoManual(Configuracao& controles);

// fields → engine and DANFE settings. pastaBase is the executable's folder (or the
// INI's), under which "Logs" is made when no PathSalvar is set. Throws the engine's
// conversion error for an unknown environment, after the earlier steps took effect.
void AplicarConfiguracao(const Configuracao& cfg, const std::string& pastaBase, nfe::Configuracoes& motor,
                         danfe::ConfiguracaoDANFE& danfe);

// The process-wide technical-responsible switch read by the NF-e builder.
bool ResponsavelTecnicoAtivo();
void DefinirResponsavelTecnico(bool ativo);

// The 27 states in the order of the UF combo.
const std::vector<std::string>& ListaUFs();

}  // namespace zeb
