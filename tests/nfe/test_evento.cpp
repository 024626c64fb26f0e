// Events against the SEFAZ simulator: cancellation with its processed file, a duplicate
// that writes nothing, the CC-e sequence in the Id, EPEC through the national
// environment, and the checks that stop a request before it is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <libxml/parser.h>

#include "tests/nfe/test_envio_apoio.hpp"

using namespace zeb::nfe;
namespace fs = std::filesystem;

namespace {

// One simulator serves the whole suite, while each test builds a fresh MotorNoSimulador against
// it. Because m is a member initializer, it runs at fixture construction, after SetUpTestSuite has
// created sim_.
class Evento : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new teste::Simulador(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // An NF-e authorized by the simulator.
  NotaFiscal& Autorizada() {
    // proximo_ starts at 500 and grows per document, so each test sends a different number to the
    // shared simulator, which answers a resent document as a duplicate.
    auto& n = m.NovaNFe(proximo_++);
    // This is EXPECT rather than ASSERT, so the note is returned even when authorization fails,
    // and later checks report the failure.
    EXPECT_TRUE(m.motor.Enviar("1", true));
    return n;
  }
  // Clearing the lot first leaves exactly one event, at index 0, which the tests read back as
  // Evento[0].
  TInfEventoCollectionItem& Novo(TpcnTpEvento tipo, const std::string& chave, int seq = 1) {
    m.motor.EventoNFe.Clear();
    auto& e = m.motor.EventoNFe.New();
    e.InfEvento.tpEvento = tipo;
    e.InfEvento.chave = chave;
    // The issuer's identification is taken from key digits 6 to 19: "35240312345678000195…" gives
    // "12345678000195".
    e.InfEvento.CNPJ = chave.substr(6, 14);
    e.InfEvento.cOrgao = 0;
    e.InfEvento.dhEvento = DataHora::Agora();
    e.InfEvento.nSeqEvento = seq;
    return e;
  }
  static teste::Simulador* sim_;
  static int proximo_;
  teste::MotorNoSimulador m{*sim_};
};
teste::Simulador* Evento::sim_ = nullptr;
int Evento::proximo_ = 500;

TEST_F(Evento, Cancelamento135GravaProcEventoE573NaoGrava) {
  auto& n = Autorizada();
  const std::string chave = NumID(n);
  auto& e = Novo(TpcnTpEvento::teCancelamento, chave);
  e.InfEvento.detEvento.nProt = n.NFe.procNFe.nProt;
  e.InfEvento.detEvento.xJust = "Pedido cancelado pelo cliente";
  // The call returns true for the exchange itself; the event's own status is checked separately in
  // RetInfEvento.
  ASSERT_TRUE(m.motor.EnviarEvento(1));
  const auto& r = m.motor.EventoNFe.Evento[0].RetInfEvento;
  EXPECT_EQ(r.cStat, 135);
  EXPECT_EQ(r.nProt.size(), 15u);
  // 128 is the lot's status, while 135 above is the status of the single event inside it.
  EXPECT_EQ(m.motor.WebServices.EnvEvento.cStat(), 128);
  EXPECT_NE(m.motor.WebServices.EnvEvento.URL().find("/NFe_SP_H/"), std::string::npos);
  const std::string arq = m.dir.Caminho("eventos/" + m.MesAtual() + "/110111" + chave + "01-procEventoNFe.xml");
  EXPECT_EQ(r.NomeArquivo, arq);
  ASSERT_TRUE(fs::exists(arq));
  std::string proc = teste::Ler(arq);
  // The processed file must pass both the cancellation-specific schema and the generic event
  // schema.
  EXPECT_EQ(teste::ValidarNoEsquema(proc, teste::Schema("procEventoCancNFe_v1.00.xsd")), std::vector<std::string>{});
  EXPECT_EQ(teste::ValidarNoEsquema(proc, teste::Schema("procEventoNFe_v1.00.xsd")), std::vector<std::string>{});
  std::string saida;
  EXPECT_EQ(teste::Executar("xmlsec1 --verify --id-attr:Id infEvento --trusted-pem " + sim_->CA() + " " + arq, &saida),
            0)
      << saida;

  // The same event again: a duplicate is a status of the item, and no file is written.
  m.motor.Configuracoes().Arquivos.PathEvento = m.dir.Caminho("eventos2");
  auto& e2 = Novo(TpcnTpEvento::teCancelamento, chave);
  e2.InfEvento.detEvento.nProt = n.NFe.procNFe.nProt;
  e2.InfEvento.detEvento.xJust = "Pedido cancelado pelo cliente";
  ASSERT_TRUE(m.motor.EnviarEvento(1));
  const auto& r2 = m.motor.EventoNFe.Evento[0].RetInfEvento;
  // 573 comes back for the repeated cancellation, and the item then carries neither a file name
  // nor processed XML.
  EXPECT_EQ(r2.cStat, 573);
  EXPECT_TRUE(r2.NomeArquivo.empty());
  EXPECT_TRUE(r2.XMLProc.empty());
  EXPECT_FALSE(fs::exists(m.dir.Caminho("eventos2")));
}

TEST_F(Evento, CartaDeCorrecaoSequencia3) {
  auto& n = Autorizada();
  const std::string chave = NumID(n);
  auto& e = Novo(TpcnTpEvento::teCCe, chave, 3);
  e.InfEvento.detEvento.xCorrecao = "Correcao do endereco de entrega & numero";
  e.InfEvento.detEvento.xCondUso =
      "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de "
      "1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o "
      "erro nao esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de "
      "calculo, aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de "
      "dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de "
      "saida.";
  ASSERT_TRUE(m.motor.EnviarEvento(1));
  const auto& item = m.motor.EventoNFe.Evento[0];
  // The Id is 54 characters: "ID" (2), 110110 (6), the key (44) and the sequence "03" (2).
  EXPECT_EQ(item.InfEvento.Id, "ID110110" + chave + "03");
  EXPECT_EQ(item.InfEvento.Id.size(), 54u);
  EXPECT_EQ(item.RetInfEvento.cStat, 135);
  EXPECT_TRUE(fs::exists(m.dir.Caminho("eventos/" + m.MesAtual() + "/110110" + chave + "03-procEventoNFe.xml")));
  EXPECT_NE(m.motor.EventoNFe.Xml.find("<nSeqEvento>3</nSeqEvento>"), std::string::npos);
  // The ampersand in the correction text is escaped in the lot's XML.
  EXPECT_NE(m.motor.EventoNFe.Xml.find("entrega &amp; numero"), std::string::npos);
}

// EPEC goes to the national environment, with cOrgao 91 and the authoring state given as
// cOrgaoAutor 35. The note is built but never sent.
TEST_F(Evento, EPECVaiAoAmbienteNacionalComCOrgao91) {
  auto& n = m.NovaNFe(proximo_++);
  const std::string chave = NumID(n);
  // With tzTabelaUF the offset comes from the state table rather than the machine clock.
  m.motor.Configuracoes().WebServices.TimeZoneConf.ModoDeteccao = TTimeZoneModoDeteccao::tzTabelaUF;
  auto& e = Novo(TpcnTpEvento::teEPECNFe, chave);
  // The CNPJ is cleared here, yet the message below still carries the simulator's CNPJ before
  // chNFe.
  e.InfEvento.CNPJ.clear();
  e.InfEvento.cOrgao = 91;
  auto& d = e.InfEvento.detEvento;
  d.cOrgaoAutor = 35;
  d.verAplic = "ZebNFe 8.0";
  d.dhEmi = DataHora::Agora();
  d.tpNF = 1;
  d.IE = "123456789110";
  d.dest.UF = "SP";
  d.dest.CNPJCPF = "98765432000198";
  d.vNF = "21.00";
  d.vICMS = "0.00";
  d.vST = "0.00";
  ASSERT_TRUE(m.motor.EnviarEvento(1));
  const auto& ws = m.motor.WebServices.EnvEvento;
  EXPECT_NE(ws.URL().find("/NFe_AN_H/RecepcaoEvento"), std::string::npos) << ws.URL();
  const std::string& msg = ws.DadosMsg();
  EXPECT_NE(msg.find("<cOrgao>91</cOrgao>"), std::string::npos);
  EXPECT_NE(msg.find("<CNPJ>" + teste::kCnpjSimulador + "</CNPJ><chNFe>" + chave), std::string::npos);
  EXPECT_NE(msg.find("-03:00</dhEvento>"), std::string::npos);  // DF's offset
  EXPECT_NE(msg.find("<descEvento>EPEC</descEvento><cOrgaoAutor>35</cOrgaoAutor>"), std::string::npos);
  // A key of the normal form registers no EPEC: a status of the item, no file.
  EXPECT_EQ(m.motor.EventoNFe.Evento[0].RetInfEvento.cStat, 999);
  // With no file saved, the eventos folder is never even created.
  EXPECT_FALSE(fs::exists(m.dir.Caminho("eventos")));
}

// The cases run in order on one engine. Each one's preparar rebuilds the lot through Novo or
// Clear, expects an EDFeException, and requires an empty RetornoWS, meaning nothing was exchanged.
TEST_F(Evento, FalhasAntesDoEnvio) {
  auto& n = m.NovaNFe(proximo_++);
  const std::string chave = NumID(n);
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    std::string mensagem;
  };
  const Caso casos[] = {
      {"sem evento", [&] { m.motor.EventoNFe.Clear(); }, "ERRO: Nenhum Evento adicionado ao Lote"},
      {"21 eventos",
       [&] {
         Novo(TpcnTpEvento::teCCe, chave);
         // Twenty copies of the first event make 21, one over the maximum of 20.
         for (int i = 0; i < 20; ++i) m.motor.EventoNFe.Evento.push_back(m.motor.EventoNFe.Evento[0]);
       },
       "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21"},
      {"chave não carregada",
       [&] { Novo(TpcnTpEvento::teCCe, "35240312345678000195550010000001231123456789"); },
       "Não existe NFe com a chave [35240312345678000195550010000001231123456789] carregada"},
      {"detalhe inválido (correção curta)",
       [&] {
         auto& e = Novo(TpcnTpEvento::teCCe, chave);
         e.InfEvento.detEvento.xCorrecao = "curta";
         e.InfEvento.detEvento.xCondUso = "x";
       },
       "Falha na validação dos dados do Evento: "},
      {"justificativa curta",
       [&] {
         auto& e = Novo(TpcnTpEvento::teCancelamento, chave);
         e.InfEvento.detEvento.nProt = "135240000012345";
         e.InfEvento.detEvento.xJust = "curta";
       },
       "Falha na validação dos dados do Evento: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    c.preparar();
    try {
      m.motor.EnviarEvento(1);
      ADD_FAILURE() << "sem exceção";
    } catch (const EDFeException& e) {
      // rfind at position 0 is a prefix match. The validation cases give only the message's
      // opening, since the detail that follows varies.
      EXPECT_EQ(std::string(e.what()).rfind(c.mensagem, 0), 0u) << e.what();
    }
    EXPECT_TRUE(m.motor.WebServices.EnvEvento.RetornoWS().empty());
  }
}

}  // namespace

namespace {

// The request text alone, without the simulator.
TEST(EventoXml, SerieDePessoaFisicaELoteGrande) {
  // The lot's XML is generated offline, with no engine or simulator.
  TEventoNFe lote;
  lote.idLote = 1;
  auto& e = lote.New().InfEvento;
  e.tpEvento = TpcnTpEvento::teCCe;
  // Series 920: issued by a person; the 14-digit identification carries a CPF.
  e.chave = "35240300012345678909559200000001231123456789";
  e.dhEvento = DataHora(2024, 3, 15, 10, 0, 0);
  e.detEvento.xCorrecao = "Correcao do endereco";
  std::string x = lote.GerarXml(TTimeZoneModoDeteccao::tzTabelaUF);
  // Key digits 6 to 19 are "00012345678909", and for series 920 the writer emits the last 11 of
  // them as a CPF.
  EXPECT_NE(x.find("<CPF>12345678909</CPF><chNFe>"), std::string::npos) << x;
  // The dhEvento was given without an offset, and tzTabelaUF adds -03:00 for the key's state, 35.
  EXPECT_NE(x.find("<dhEvento>2024-03-15T10:00:00-03:00</dhEvento>"), std::string::npos) << x;
  EXPECT_EQ(x.find('\n'), std::string::npos);

  for (int i = 0; i < 20; ++i) lote.Evento.push_back(lote.Evento[0]);
  // With 21 events, GerarXml still returns, and the excess is only recorded in Alertas.
  lote.GerarXml();
  EXPECT_NE(std::find(lote.Alertas.begin(), lote.Alertas.end(),
                      "Número de ocorrências maior que o máximo permitido - Máximo 20"),
            lote.Alertas.end());
}

// An answer that writes its elements with a prefix declared on an outer element: the
// infEvento kept for the processed file declares it, so the file reads in the NF-e
// namespace (as the unprefixed answer does).
TEST(EventoXml, RespostaComPrefixoDaArquivoLegivel) {
  const std::string ns = "http://www.portalfiscal.inf.br/nfe";
  const std::string chave = "35240312345678000195550010000001231123456789";
  auto inf = [&](const std::string& p) {
    // Builds one element named with prefix p, such as "<n:cStat>135</n:cStat>".
    auto t = [&](const std::string& n, const std::string& v) { return "<" + p + n + ">" + v + "</" + p + n + ">"; };
    return "<" + p + "infEvento Id=\"ID135240000000001\">" + t("tpAmb", "2") + t("verAplic", "SP") + t("cOrgao", "35") +
           t("cStat", "135") + t("xMotivo", "Evento registrado") + t("chNFe", chave) + t("tpEvento", "110110") +
           t("nSeqEvento", "1") + t("dhRegEvento", "2024-03-15T10:00:00-03:00") + t("nProt", "135240000000001") +
           "</" + p + "infEvento>";
  };
  // The element a processed file would hold, read back alone under the NF-e default namespace.
  auto namespaceLido = [&](const std::string& trecho) {
    const std::string doc = "<retEvento xmlns=\"" + ns + "\" versao=\"1.00\">" + trecho + "</retEvento>";
    xmlDoc* d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!d) return std::string("<ilegível>");
    // The wrapper has no text between its tags, so the first child is the fragment's root element.
    xmlNode* e = xmlDocGetRootElement(d)->children;
    const std::string r = e && e->ns ? reinterpret_cast<const char*>(e->ns->href) : "<sem namespace>";
    xmlFreeDoc(d);
    return r;
  };
  // This runs once with a default namespace and once with "n:" declared only on the outer
  // retEnvEvento or retConsSitNFe.
  for (const std::string p : {"", "n:"}) {
    SCOPED_TRACE("prefixo '" + p + "'");
    const std::string raiz = p.empty() ? "xmlns=\"" + ns + "\"" : "xmlns:n=\"" + ns + "\"";
    TRetEventoNFe r;
    ASSERT_TRUE(r.LerXml("<" + p + "retEnvEvento " + raiz + " versao=\"1.00\"><" + p + "cStat>128</" + p + "cStat><" + p +
                         "retEvento versao=\"1.00\">" + inf(p) + "</" + p + "retEvento></" + p + "retEnvEvento>"));
    ASSERT_EQ(r.retEvento.size(), 1u);
    EXPECT_EQ(r.retEvento[0].cStat, 135);
    // The XML kept per event must read in the NF-e namespace by itself, without the outer
    // declaration.
    EXPECT_EQ(namespaceLido(r.retEvento[0].XML), ns) << r.retEvento[0].XML;

    // The consultation's processed events, kept whole.
    TRetConsSitNFe c;
    ASSERT_TRUE(c.LerXml("<" + p + "retConsSitNFe " + raiz + " versao=\"4.00\"><" + p + "cStat>100</" + p + "cStat><" + p +
                         "procEventoNFe versao=\"1.00\"><" + p + "retEvento versao=\"1.00\">" + inf(p) + "</" + p +
                         "retEvento></" + p + "procEventoNFe></" + p + "retConsSitNFe>"));
    ASSERT_EQ(c.procEventoNFe.size(), 1u);
    // The consultation's processed events are kept whole, and they too must read in the NF-e
    // namespace by themselves.
    EXPECT_EQ(namespaceLido(c.procEventoNFe[0].XML), ns) << c.procEventoNFe[0].XML;
  }
}

}  // namespace
