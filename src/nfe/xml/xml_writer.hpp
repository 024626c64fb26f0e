#pragma once
// Serializer of one NF-e to the layout 4.00 XML text (UTF-8, no indentation, no
// self-closed elements, declaration in front).
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "nfe/modelo/configuracoes.hpp"
#include "nfe/modelo/nfe_classes.hpp"

namespace zeb::nfe {

inline constexpr const char* kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
inline constexpr const char* kDeclaracaoXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
inline constexpr const char* kNomeHomologacao = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

struct ErroXmlWriter : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writer options; the engine's settings are copied into them at every serialization.
struct OpcoesXmlWriter {
  bool RetirarAcentos = true;
  bool RetirarEspacos = true;
  std::string QuebraDeLinha = ";";
  std::string FormatoAlerta = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
  bool CamposFatObrigatorios = true;
  TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
  TForcarGeracaoTag ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtNunca;
  bool GerarTagIPIparaNaoTributado = true;
  TTimeZoneModoDeteccao ModoFuso = TTimeZoneModoDeteccao::tzSistema;
  std::string FusoManual;  // "-03:00" in tzManual
  TTipoAmbiente Ambiente = TTipoAmbiente::taHomologacao;
  int IdCSRT = 0;
  std::string CSRT;

  static OpcoesXmlWriter De(const Configuracoes& cfg);
};

class TNFeXmlWriter {
 public:
  TNFeXmlWriter(TNFe& nfe, OpcoesXmlWriter opcoes) : nfe_(nfe), op_(std::move(opcoes)) {}

  // Builds the XML; side effects on the document: infNFe.Id, Ide.cNF, Ide.cDV and the
  // corrections of the layout (SEM GTIN, cEnq 999, homologation recipient name).
  bool GerarXml();
  const std::string& Xml() const { return xml_; }
  const std::vector<std::string>& ListaDeAlertas() const { return alertas_; }
  std::string Alertas() const;  // lines joined by "\n"

 private:
  TNFe& nfe_;
  OpcoesXmlWriter op_;
  std::string xml_;
  std::vector<std::string> alertas_;
};

// UTC offset "-03:00" for a date-time of the state cUF by the time-zone mode.
std::string FusoHorario(TTimeZoneModoDeteccao modo, int cUF, const DataHora& quando, const std::string& manual = "");
// By the state table, with the summer time of the years before 2020.
std::string FusoTabelaUF(const std::string& uf, const DataHora& quando);
// The clock time at `instante` in the state's zone of that table: the time that goes with
// its offset, whatever the machine's own zone.
std::tm HoraTabelaUF(const std::string& uf, std::time_t instante);
// The same for a state code, as a date-time (the national codes and unknown ones count as DF).
DataHora DataHoraTabelaUF(int cUF, std::time_t instante);
// Abbreviation of an IBGE state code ("SP" for 35); empty when unknown.

// Text preparation of the writer: accents removed, blanks collapsed, line breaks
// replaced, trimmed.
std::string PrepararTexto(const std::string& texto, const OpcoesXmlWriter& op);
// Any value as XML can carry it: UTF-8 (a stray byte read as Windows-1252) without control
// characters (each a blank). Empty when `valor` needs nothing.
std::string TextoParaXml(std::string_view valor);

}  // namespace zeb::nfe
