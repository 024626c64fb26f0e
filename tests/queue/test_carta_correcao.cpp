// The correction letters against the SEFAZ simulator and a real SQLite ERP database: the
// sequence of each letter, refusals, letters left without answer, and their e-mail.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/texto.hpp"
#include "builder/funcoes.hpp"
#include "command/despachante.hpp"
#include "nfe/motor/motor.hpp"
#include "queue/carta_correcao.hpp"
#include "queue/email_comum.hpp"
#include "queue/selecao.hpp"
#include "tests/builder/documentos_teste.hpp"
#include "tests/support/servidor_smtp.hpp"
#include "tests/support/simulador.hpp"

using namespace zeb;
namespace fs = std::filesystem;

namespace {

// The example documents with 1001 authorized by the simulator, and the example letter of
// 1001 (OID 900) waiting.
class Cartas : public ::testing::Test {
 protected:
  void SetUp() override {
    fila::LimparCacheListaFiliais();
    logs.arquivos = ArquivosLog::Nomear(pasta() + "/z");
    auto& c = motor.Configuracoes();
    c.Geral.DefinirSSLLib(nfe::TSSLLib::libOpenSSL);
    c.PathSchemas = teste::PastaSchemasOficiais();
    c.WebServices.ArquivoServicos = sim.Tabela();
    c.WebServices.ArquivoCA = sim.CA();
    c.WebServices.UF = "SP";
    c.WebServices.Ambiente = nfe::TTipoAmbiente::taHomologacao;
    c.WebServices.TimeOut = 3000;
    c.Certificados.ArquivoPFX = sim.PFX();
    c.Certificados.Senha = sim.Senha();
    c.Arquivos.Salvar = true;
    c.Arquivos.SalvarEvento = true;
    c.Arquivos.SepararPorMes = true;
    c.Arquivos.PathSalvar = pasta() + "/xml";
    c.Arquivos.PathNFe = pasta() + "/NFe";
    c.Arquivos.PathEvento = pasta() + "/Eventos";
    motor.AplicarConfiguracoes();
    cfg.arqIni = pasta() + "/zebnfe.ini";
    cfg.filial = "01";
    cfg.pastaMensal = true;
    cfg.sincrono = true;

    erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior) values (1001, 'S', '01', '2', '1')");
    erp.Sql("update complementonfsaida set chavedeacessonfe = NULL where numord = 1001");
    cmd::TNFeCmd comando;
    comando.SetComando("NFE.criarenviarnfe(2,1001)");
    cmd::ContextoComando ctx{motor, erp.erp.banco, logs, cfg, nullptr, "1001", "S", "1", "01", pasta() + "/envio.txt"};
    cmd::ExecutarComando(ctx, comando);
    chave = erp.erp.Texto("select chavedeacessonfe from complementonfsaida where numord = 1001");
    ASSERT_EQ(chave.size(), 44u) << logs.memos.mCriacao.Texto();
    erp.Sql("update CARTACORRECAO set CHAVENFE = '" + chave + "' where OID = 900");
  }
  std::string pasta() { return erp.erp.pasta.Caminho(); }

  void Carta(const std::string& oid, const std::string& nome, const std::string& correcao) {
    erp.Sql("insert into CARTACORRECAO (OID, CORRECAO, CHAVENFE, TWNUMORDNFS, NOME, RSITUACAO, EMAIL) values (" + oid +
            ", '" + correcao + "', '" + chave + "', 1001, '" + nome + "', 35911, 0)");
    erp.Sql("insert into ITEM (OID) values (" + oid + ")");
  }
  std::string Campo(const std::string& oid, const std::string& coluna) {
    return erp.erp.Texto("select " + coluna + " from CARTACORRECAO_R where OID = " + oid);
  }
  std::string Observacao(const std::string& oid) { return erp.erp.Texto("select OBSERVACAO from ITEM where OID = " + oid); }
  // The letter's ITEM row as if its last change were long ago.
  void Envelhecer(const std::string& oid) {
    erp.Sql("update ITEM set ATUALIZADOEM = '2020-01-01 00:00:00' where OID = " + oid);
  }
  std::string ArquivoEvento(int seq) {
    return motor.Configuracoes().Arquivos.PathEvento + "/" + fila::MesAtual() + "/" +
           fila::ArquivoEventoCCe(chave, std::to_string(seq));
  }
  fila::ContextoFila Contexto() { return {motor, erp.erp.banco, logs, cfg, nullptr, cmd::ExecutarComando, {}}; }
  void Processar() {
    auto ctx = Contexto();
    fila::ProcessarCartasCorrecao(ctx);
  }

  teste::Simulador sim{{"--cnpj", "12345678000195"}};
  teste::ErpComDocumentos erp{2};
  nfe::TMotorNFe motor;
  Logs logs;
  Configuracao cfg;
  std::string chave;
};

}  // namespace

TEST_F(Cartas, CadaCartaTomaAProximaSequencia) {
  Carta("901", "CC-e 2 da nota 123", "Transportadora: Transportes Rapidos Ltda");
  Carta("902", "CC-e 3 da nota 123", "Placa do veiculo: ABC1D23 e nao XYZ9A87");
  Processar();
  SCOPED_TRACE(logs.memos.mCartaCorrecao.Texto());
  // The first of the document is 1; with 1 and 2 registered, the next is 3.
  int seq = 1;
  for (const char* oid : {"900", "901", "902"}) {
    SCOPED_TRACE(oid);
    EXPECT_EQ(Campo(oid, "RSITUACAO"), "35914");
    EXPECT_EQ(Campo(oid, "CODIGO"), std::to_string(seq));
    EXPECT_EQ(Campo(oid, "PROTOCOLO").size(), 15u);
    EXPECT_NE(Campo(oid, "DATAPROTOCOLO"), "");
    EXPECT_EQ(Observacao(oid), "135-Evento registrado e vinculado a NF-e");
    const std::string evento = teste::Ler(ArquivoEvento(seq));
    EXPECT_NE(evento.find("Id=\"ID110110" + chave + "0" + std::to_string(seq) + "\""), std::string::npos);
    EXPECT_NE(evento.find("<procEventoNFe"), std::string::npos);
    ++seq;
  }
  EXPECT_EQ(erp.erp.Contar("historiconfe", "numord = 1001 and historico = 'Carta Correção: FIM'"), 3);
}

TEST_F(Cartas, DuplicidadeRecusadaComOMotivo) {
  Processar();
  ASSERT_EQ(Campo("900", "RSITUACAO"), "35914");
  // The ERP lost the protocol of the first: the next letter takes sequence 1 again.
  erp.Sql("update CARTACORRECAO set PROTOCOLO = '' where OID = 900");
  Carta("903", "CC-e repetida", "Correcao repetida por engano do ERP");
  Processar();
  EXPECT_EQ(Campo("903", "RSITUACAO"), "35915");
  EXPECT_EQ(Campo("903", "PROTOCOLO"), "");
  EXPECT_EQ(Observacao("903"), "573-Rejeição: Duplicidade de Evento");
  EXPECT_NE(logs.memos.mCartaCorrecao.Texto().find("] Carta Correção: CC-e repetida. NumOrd: 1001 Motivo: Rejeição: "
                                                   "Duplicidade de Evento"),
            std::string::npos);
}

// The same letter queued again after the ERP lost its protocol: SEFAZ holds it under its
// sequence with this text, so the duplicate is its registration.
TEST_F(Cartas, DuplicidadeDaMesmaCartaEhASuaRegistracao) {
  // A text in two lines: registered with a blank for the break, still the letter's own.
  erp.Sql("update CARTACORRECAO set CORRECAO = 'Endereco de entrega:' || char(13, 10) || 'Rua Barao de Jaguara 500' "
          "where OID = 900");
  Processar();
  ASSERT_EQ(Campo("900", "RSITUACAO"), "35914");
  const std::string protocolo = Campo("900", "PROTOCOLO");
  erp.Sql("update CARTACORRECAO set PROTOCOLO = '' where OID = 900");
  Carta("903", "CC-e de novo", erp.erp.Texto("select CORRECAO from CARTACORRECAO where OID = 900"));
  Processar();
  EXPECT_EQ(Campo("903", "RSITUACAO"), "35914") << logs.memos.mCartaCorrecao.Texto();
  EXPECT_EQ(Campo("903", "PROTOCOLO"), protocolo);

  // A consultation that says nothing of the document (656) leaves the letter waiting.
  erp.Sql("update CARTACORRECAO set PROTOCOLO = '' where OID in (900, 903)");
  Carta("905", "CC-e outra vez", erp.erp.Texto("select CORRECAO from CARTACORRECAO where OID = 900"));
  sim.Programar(chave, "consulta", "656");
  Processar();
  EXPECT_EQ(Campo("905", "RSITUACAO"), "35912") << logs.memos.mCartaCorrecao.Texto();
}

// A letter left without answer keeps its sequence: a new letter of the same document takes
// the next one, and the first, taken again, is registered under its own.
TEST_F(Cartas, CartaSemRespostaGuardaSuaSequencia) {
  erp.Sql("update CARTACORRECAO set CORRECAO = 'curta' where OID = 900");  // fails before SEFAZ
  Processar();
  ASSERT_EQ(Campo("900", "RSITUACAO"), "35912");
  ASSERT_EQ(Campo("900", "CODIGO"), "1");
  Carta("901", "CC-e B", "Transportadora: Transportes Rapidos Ltda");
  Processar();
  EXPECT_EQ(Campo("901", "RSITUACAO"), "35914");
  EXPECT_EQ(Campo("901", "CODIGO"), "2");
  erp.Sql("update CARTACORRECAO set CORRECAO = 'Placa do veículo: ABC1D23 e não XYZ9A87' where OID = 900");
  Envelhecer("900");
  Processar();
  SCOPED_TRACE(logs.memos.mCartaCorrecao.Texto());
  EXPECT_EQ(Campo("900", "RSITUACAO"), "35914");
  EXPECT_EQ(Campo("900", "CODIGO"), "1");
  EXPECT_EQ(Campo("900", "PROTOCOLO").size(), 15u);
  EXPECT_NE(Campo("900", "PROTOCOLO"), Campo("901", "PROTOCOLO"));
}

TEST_F(Cartas, FalhaSemRespostaVoltaEDesisteComStatusClaro) {
  // A correction too short for the schema: every sending raises before reaching SEFAZ.
  erp.Sql("update CARTACORRECAO set CORRECAO = 'curta' where OID = 900");
  Processar();
  EXPECT_EQ(Campo("900", "RSITUACAO"), "35912");
  EXPECT_EQ(Observacao("900").rfind("Tentativa 1 de 3 falhou: ", 0), 0u) << Observacao("900");
  // Not taken again while its last change is recent.
  Processar();
  EXPECT_EQ(Observacao("900").rfind("Tentativa 1 de 3 falhou: ", 0), 0u);
  for (int tentativa = 2; tentativa <= 3; ++tentativa) {
    Envelhecer("900");
    Processar();
    EXPECT_EQ(Campo("900", "RSITUACAO"), "35912");
    EXPECT_EQ(Observacao("900").rfind("Tentativa " + std::to_string(tentativa) + " de 3 falhou: ", 0), 0u)
        << Observacao("900");
  }
  Envelhecer("900");
  Processar();
  EXPECT_EQ(Campo("900", "RSITUACAO"), "35915");
  EXPECT_EQ(Observacao("900").rfind("Carta não registrada após 3 tentativas: Falha na validação", 0), 0u)
      << Observacao("900");
}

// A certificate that does not load stops the pass before any letter is taken: no
// sending counted against the letter, no line in its history.
TEST_F(Cartas, CertificadoQueNaoCarregaParaAntesDeTomarACarta) {
  motor.Configuracoes().Certificados.Senha = "Errada-" + sim.Senha();
  motor.AplicarConfiguracoes();
  auto ctx = Contexto();
  ctx.exigirCertificado = true;
  EXPECT_THROW(fila::ProcessarCartasCorrecao(ctx), fila::CertificadoNaoCarregado);
  EXPECT_EQ(Campo("900", "RSITUACAO"), "35911");
  EXPECT_EQ(Observacao("900"), "");
  EXPECT_EQ(erp.erp.Contar("historiconfe", "numord = 1001 and historico like 'Carta Corre%'"), 0);
  EXPECT_EQ(logs.memos.mCartaCorrecao.Texto(), "");
}

TEST_F(Cartas, EmailDaCartaRegistradaEmMesPosteriorLevaOArquivo) {
  teste::PastaTemp pastaSmtp;
  teste::OpcoesSmtp o;
  o.modo = "simples";
  teste::ServidorSmtpTeste smtp(pastaSmtp.Caminho(), o);
  cfg.hostSmtp = "127.0.0.1";
  cfg.portaSmtp = std::to_string(smtp.Porta());
  cfg.usuarioSmtp = "nfe@zeb.com.br";
  cfg.emailAuditoria = "auditoria@zeb.com.br";
  Processar();
  ASSERT_EQ(Campo("900", "RSITUACAO"), "35914");
  // The document is of March 2024; the event was saved in this month's folder.
  ASSERT_NE(fila::MesDaChave(chave), fila::MesAtual());
  ASSERT_TRUE(fs::exists(ArquivoEvento(1)));
  auto ctx = Contexto();
  fila::ProcessarEmailCartasCorrecao(ctx);
  SCOPED_TRACE(logs.memos.mCartaCorrecao.Texto());
  const auto recebidas = smtp.Recebidas();
  ASSERT_EQ(recebidas.size(), 3u);  // the customer's two addresses and the audit
  for (const auto& m : recebidas) {
    EXPECT_EQ(m.campos.at("assunto"), "Carta correção: 123");
    ASSERT_EQ(m.partes.size(), 2u);
    const std::string corpo = m.partes[0].conteudo;
    EXPECT_EQ(corpo.rfind("Nota Fiscal : 123 foi corrigida conforme arquivo XML anexo\r\n\r\nNota Fiscal: 123\r\n"
                          "Chave NFe: " + chave + "\r\nProtocolo: " + Campo("900", "PROTOCOLO") + "\r\n",
                          0),
              0u)
        << corpo;
    EXPECT_NE(corpo.find("\r\nIII - a data de emissao ou de saida."), std::string::npos);
    EXPECT_EQ(m.partes[1].nome, fila::ArquivoEventoCCe(chave, "1"));
    EXPECT_EQ(m.partes[1].conteudo, teste::Ler(ArquivoEvento(1)));
  }
  EXPECT_EQ(Campo("900", "EMAIL"), "1");
}
