#pragma once
// Settings of the NF-e engine (TMotorNFe.Configuracoes), filled by AplicarConfiguracao
// and read by the engine's services. Enumerations keep the ordinals stored in the INI.
#include <array>
#include <stdexcept>
#include <string>

namespace zeb::nfe {

enum class TSSLLib { libNone, libOpenSSL, libCapicom, libCapicomSoap, libWinCrypt, libCustom };
enum class TSSLCryptLib { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
enum class TSSLHttpLib { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum class TSSLXmlSignLib { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
enum class TSSLType { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3, LT_SSHv2 };
enum class TForcarGeracaoTag { fgtNunca, fgtSomenteProducao, fgtSomenteHomologacao, fgtSempre };
enum class TTimeZoneModoDeteccao { tzSistema, tzTabelaUF, tzManual };
enum class TTipoAmbiente { taProducao, taHomologacao };

inline constexpr std::array<const char*, 6> NomesSSLLib{"libNone", "libOpenSSL", "libCapicom",
                                                        "libCapicomSoap", "libWinCrypt", "libCustom"};
inline constexpr std::array<const char*, 4> NomesCryptLib{"cryNone", "cryOpenSSL", "cryCapicom", "cryWinCrypt"};
inline constexpr std::array<const char*, 5> NomesHttpLib{"httpNone", "httpWinINet", "httpWinHttp",
                                                         "httpOpenSSL", "httpIndy"};
inline constexpr std::array<const char*, 5> NomesXmlSignLib{"xsNone", "xsXmlSec", "xsMsXml",
                                                            "xsMsXmlCapicom", "xsLibXml2"};
inline constexpr std::array<const char*, 8> NomesSSLType{"LT_all",    "LT_SSLv2",  "LT_SSLv3",  "LT_TLSv1",
                                                         "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"};

// Ordinal from the INI to an enumeration; an ordinal out of range keeps the first value.
template <typename E, size_t N>
E EnumDeOrdinal(int ordinal, const std::array<const char*, N>&) {
  return (ordinal >= 0 && static_cast<size_t>(ordinal) < N) ? static_cast<E>(ordinal) : static_cast<E>(0);
}

// NF-e code (1 production, 2 homologation) to the environment; anything else is the
// engine's conversion error.
inline TTipoAmbiente StrToTpAmb(const std::string& codigo) {
  if (codigo == "1") return TTipoAmbiente::taProducao;
  if (codigo == "2") return TTipoAmbiente::taHomologacao;
  throw std::runtime_error("Valor string inválido para TTipoAmbiente: " + codigo);
}
inline std::string TpAmbToStr(TTipoAmbiente t) { return t == TTipoAmbiente::taProducao ? "1" : "2"; }

struct ConfigGeral {
  TSSLLib SSLLib = TSSLLib::libCapicom;
  TSSLCryptLib SSLCryptLib = TSSLCryptLib::cryCapicom;
  TSSLHttpLib SSLHttpLib = TSSLHttpLib::httpWinINet;
  TSSLXmlSignLib SSLXmlSignLib = TSSLXmlSignLib::xsMsXmlCapicom;
  bool Salvar = false;
  std::string VersaoDF = "4.00";
  std::string ModeloDF = "55";
  bool CamposFatObrigatorios = true;
  TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
  std::string FormatoAlerta = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
  // tpEmis of the documents being sent: 6 (SVC-AN) and 7 (SVC-RS) route every service
  // to the contingency authorizer.
  int FormaEmissao = 1;
  // A protocol whose digVal differs from the document's signature is refused.
  bool ValidarDigest = true;
  // The DANFE logo of the last document built by this engine (the ERP's logodanfe). Each
  // parallel worker has its own engine, so one document's PDF never takes another's logo.
  std::string LogoDanfe;

  // Choosing the umbrella library picks the matching three providers.
  void DefinirSSLLib(TSSLLib lib) {
    SSLLib = lib;
    switch (lib) {
      case TSSLLib::libNone:
        SSLCryptLib = TSSLCryptLib::cryNone, SSLHttpLib = TSSLHttpLib::httpNone,
        SSLXmlSignLib = TSSLXmlSignLib::xsNone;
        break;
      case TSSLLib::libOpenSSL:
        SSLCryptLib = TSSLCryptLib::cryOpenSSL, SSLHttpLib = TSSLHttpLib::httpOpenSSL,
        SSLXmlSignLib = TSSLXmlSignLib::xsLibXml2;
        break;
      case TSSLLib::libCapicom:
        SSLCryptLib = TSSLCryptLib::cryCapicom, SSLHttpLib = TSSLHttpLib::httpWinINet,
        SSLXmlSignLib = TSSLXmlSignLib::xsMsXmlCapicom;
        break;
      case TSSLLib::libCapicomSoap:
        SSLCryptLib = TSSLCryptLib::cryCapicom, SSLHttpLib = TSSLHttpLib::httpIndy,
        SSLXmlSignLib = TSSLXmlSignLib::xsMsXmlCapicom;
        break;
      case TSSLLib::libWinCrypt:
        SSLCryptLib = TSSLCryptLib::cryWinCrypt, SSLHttpLib = TSSLHttpLib::httpWinHttp,
        SSLXmlSignLib = TSSLXmlSignLib::xsLibXml2;
        break;
      case TSSLLib::libCustom:
        break;
    }
  }
};

struct ConfigArquivos {
  bool Salvar = false;
  bool SalvarEvento = false;
  bool SepararPorMes = false;
  bool AdicionarLiteral = false;
  bool EmissaoPathNFe = false;
  std::string OrdenacaoPath;
  std::string PathSalvar;
  std::string PathNFe;
  std::string PathEvento;
  std::string PathInu;
  // Default service table file ("NFeServicos.ini" of the instance folder); empty: the
  // folder above PathSchemas.
  std::string IniServicos;
};

struct ConfigTimeZone {
  TTimeZoneModoDeteccao ModoDeteccao = TTimeZoneModoDeteccao::tzSistema;
  std::string TimeZoneStr;  // "-03:00" in tzManual
};

// How long a kept-alive connection to an authorizer may stay idle and still be reused
// (ms); below the idle limits the authorizers' servers and load balancers were seen with.
inline constexpr int kOciosidadeMaximaConexaoPadrao = 15000;

struct ConfigWebServices {
  std::string UF = "SP";
  TTipoAmbiente Ambiente = TTipoAmbiente::taHomologacao;
  bool Visualizar = false;
  std::string QuebradeLinha = "|";
  ConfigTimeZone TimeZoneConf;
  bool AjustaAguardaConsultaRet = false;
  int AguardarConsultaRet = 0;     // ms
  int IntervaloTentativas = 1000;  // ms
  int Tentativas = 5;
  int TimeOut = 5000;  // ms
  int OciosidadeMaximaConexao = kOciosidadeMaximaConexaoPadrao;  // ms
  bool Salvar = false;  // keep the SOAP envelopes sent and received as files
  std::string ProxyHost, ProxyPort, ProxyUser, ProxyPass;
  // Additions of this platform: server certificate check and service table file.
  std::string ArquivoCA;
  bool VerificarCertificadoServidor = true;
  std::string ArquivoServicos;
};

struct ConfigCertificados {
  std::string ArquivoPFX;
  std::string Senha;
  std::string NumeroSerie;
  std::string PastaCertificados;  // PKCS#12 files searched when choosing by NumeroSerie
  std::string PinToken;           // PIN of the token holding the NumeroSerie certificate (A3)
  std::string ModuloPKCS11;       // the token's PKCS#11 module; empty: those p11-kit knows
  bool VerificarValidade = false;
};

struct ConfigRespTec {
  int IdCSRT = 0;
  std::string CSRT;
};

struct Configuracoes {
  ConfigGeral Geral;
  ConfigArquivos Arquivos;
  ConfigWebServices WebServices;
  ConfigCertificados Certificados;
  ConfigRespTec RespTec;
  TSSLType SSLType = TSSLType::LT_all;  // of the engine's TDFeSSL
  std::string PathSchemas;              // the instance's "Schemas" folder
};

}  // namespace zeb::nfe
