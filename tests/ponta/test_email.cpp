// E-mail and correction letters end to end: zebnfe --ciclo-unico against the SEFAZ
// simulator, a real SMTP server and a SQLite ERP database.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "base/texto.hpp"
#include "configuracao/configuracao.hpp"
#include "tests/builder/documentos_teste.hpp"
#include "tests/danfe/apoio.hpp"
#include "tests/support/servidor_smtp.hpp"
#include "tests/support/simulador.hpp"

namespace fs = std::filesystem;

namespace {

// Runs `cmd` through the shell with std::system and returns the child's exit code when it exited
// normally, otherwise -1. A command killed by a signal therefore gives -1, and the ASSERT_EQ(...,
// 0) checks on it fail.
int Rodar(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class Ponta : public ::testing::Test {
 protected:
  // Each test builds its own simulator and instance folder. `erp` is declared before `sim` and
  // `pasta`, so it is constructed first and its folder can be read here.
  explicit Ponta(std::vector<std::string> opcoesSim = {}) {
    // The CNPJ pair is put in front of the caller's options, so subclasses pass only their extras.
    // PontaCarta's {"--falha", ...} becomes {"--cnpj", "12345678000195", "--falha", ...}.
    opcoesSim.insert(opcoesSim.begin(), {"--cnpj", "12345678000195"});
    sim = std::make_unique<teste::Simulador>(opcoesSim);
    pasta = erp.erp.pasta.Caminho();
    fs::copy(teste::PastaSchemasOficiais(), pasta + "/Schemas",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    // These three folders must exist because the INI points PathNFe, PathPdf and PathCan at them.
    for (const char* p : {"NFe", "PDF", "Eventos"}) fs::create_directories(pasta + "/" + p);
  }
  // The instance's INI; `email` is appended to its [Email] section.
  void Ini(const std::string& email = "") {
    const auto& p = erp.erp.params;
    // Writes CRLF-separated sections. [Email] comes last because the caller's `email` text is
    // appended after its header. Ini must run before Ciclo, which reads this m.ini.
    teste::Gravar(pasta + "/m.ini",
                  "[Banco de Dados]\r\nTipo=2\r\nDataBase=" + p.nomeBd + "\r\n[Certificado]\r\nSenha=" +
                      zeb::CodificarSenha(sim->Senha()) + "\r\nCaminho=" + sim->PFX() +
                      "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n[Geral]\r\nFilial=01\r\n"
                      "[Arquivo]\r\nPastaMensal=1\r\nPathNFe=" + pasta + "/NFe\r\nPathPdf=" + pasta +
                      "/PDF\r\nPathCan=" + pasta + "/Eventos\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\nSincrono=1\r\n"
                      "ArquivoServicos=" + sim->Tabela() + "\r\nArquivoCA=" + sim->CA() + "\r\n[Email]\r\n" + email);
  }
  void Enfileirar(const std::string& numord) {
    // Queues the document with situacaonfe '1', then resets its complement row to no key and zero
    // protocol and receipt. The row is inserted only when the update found none, so an existing
    // row is reused and no duplicate is created.
    erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
            numord + ", 'S', '01', '1', '', getdate())");
    erp.Sql("update complementonfsaida set chavedeacessonfe = NULL, situacaonfe = '1', numeroprotocolo = 0, "
            "recibonfe = 0 where numord = " + numord);
    if (erp.erp.Contar("complementonfsaida", "numord = " + numord) == 0)
      erp.Sql("insert into complementonfsaida (numord, situacaonfe, numeroprotocolo, recibonfe) values (" + numord +
              ", '1', 0, 0)");
  }
  // Runs a single cycle of the engine. Both stdout and stderr go to saida.txt, which the
  // assertions print when the exit code is not 0.
  int Ciclo() {
    return Rodar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe --config " + pasta + "/m.ini --ciclo-unico > " + pasta +
                 "/saida.txt 2>&1");
  }
  // Reads the engine log pasta/m<area>.txt, so Log("Email") reads mEmail.txt. The text is
  // converted from ANSI to UTF-8 so it matches accented literals such as "relatório".
  std::string Log(const std::string& area) { return zeb::AnsiParaUtf8(teste::Ler(pasta + "/m" + area + ".txt")); }
  std::string Texto(const std::string& sql) { return erp.erp.Texto(sql); }
  std::string Chave(const std::string& numord) {
    return Texto("select chavedeacessonfe from complementonfsaida where numord = " + numord);
  }
  // The file the engine saved, in whatever month folder.
  std::string Salvo(const std::string& pastaBase, const std::string& nome) {
    // With PastaMensal=1 files land in month subfolders, so the search is recursive. It returns
    // the first matching filename, or "" when there is none; callers assert the result is
    // non-empty.
    for (const auto& e : fs::recursive_directory_iterator(pastaBase))
      if (e.path().filename() == nome) return e.path().string();
    return "";
  }

  teste::ErpComDocumentos erp{2};
  std::unique_ptr<teste::Simulador> sim;
  std::string pasta;
};

class PontaEmail : public Ponta {
 protected:
  PontaEmail() {
    teste::OpcoesSmtp o;
    o.modo = "simples";
    o.recusarDestinatario = "recusado@cliente.com.br";
    // `pastaSmtp` is declared before `smtp`, so the folder exists when the server is built. The
    // server refuses one recipient address, which the 2004 case uses.
    smtp = std::make_unique<teste::ServidorSmtpTeste>(pastaSmtp.Caminho(), o);
    // The example letter of 1001 would be mailed too; its own test is below.
    erp.Sql("delete from CARTACORRECAO");
  }
  // Builds the [Email] lines for the test server's loopback port. With an empty `auditoria` the
  // line is written as "EmailAuditoria=" with no value.
  std::string Email(const std::string& auditoria) {
    return "Host=127.0.0.1\r\nPort=" + std::to_string(smtp->Porta()) +
           "\r\nUser=nfe@zeb.com.br\r\nUser2=\r\nAssunto=NF-e\r\nAssuntoCancelado=NF-e cancelada\r\nMensagem=" +
           zeb::CodificarMensagem({"Segue a nota fiscal eletrônica."}) +
           "\r\nMensagemCancelado=" + zeb::CodificarMensagem({"A nota fiscal foi cancelada."}) +
           "\r\nEmailAuditoria=" + auditoria + "\r\n";
  }
  // A document outside the sending queue, authorized and waiting for its mail.
  void Autorizada(const std::string& numord, const std::string& chave, const std::string& endereco,
                  const std::string& demi = "2024-03-20 10:00:00") {
    // The customer code is "7" followed by numord, e.g. 2004 becomes 72004. It is used both as
    // codclie and as comunicacao.ritem, which ties the address to the document.
    const std::string cliente = "7" + numord;
    erp.Sql("insert into nfsaidacad (numord, numnota, filial, codclie, numped, tpo, modelonf) values (" + numord + ", " +
            numord + ", '01', " + cliente + ", 0, '5102', '55')");
    erp.Sql("insert into dadosnotanfe (numord, nnf, tpnf, femail, demi) values (" + numord + ", " + numord + ", 1, 1, '" +
            demi + "')");
    erp.Sql("insert into complementonfsaida (numord, chavedeacessonfe, numeroprotocolo) values (" + numord + ", " +
            (chave.empty() ? "NULL" : "'" + chave + "'") + ", 135240000000001)");
    // No comunicacao row is written for an empty address; this is the "no address" case of 2003.
    if (!endereco.empty())
      erp.Sql("insert into comunicacao (ritem, rtipo, valor) values (" + cliente + ", 32979, '" + endereco + "')");
  }
  std::vector<teste::MensagemRecebida> Para(const std::string& endereco) {
    std::vector<teste::MensagemRecebida> r;
    // Keeps every message received so far whose rcpt equals `endereco`. at() throws if a message
    // lacks that field.
    for (auto& m : smtp->Recebidas())
      if (m.campos.at("rcpt") == endereco) r.push_back(m);
    return r;
  }
  std::string Flag(const std::string& numord) { return Texto("select femail from dadosnotanfe where numord = " + numord); }

  teste::PastaTemp pastaSmtp;
  std::unique_ptr<teste::ServidorSmtpTeste> smtp;
};

}  // namespace

TEST_F(PontaEmail, NotasAutorizadasChegamACadaCaixaECadaFalhaTemSeuSinalizador) {
  // 1001: the customer's two addresses and the audit address; its own DANFE logo.
  teste::GravarJpeg(pasta + "/logo-1001.jpg", 160, 60);
  erp.Sql("update dadosnotanfe set logodanfe = '" + pasta + "/logo-1001.jpg' where numord = 1001");
  Enfileirar("1001");
  Enfileirar("1002");
  Ini(Email("auditoria@zeb.com.br"));
  ASSERT_EQ(Ciclo(), 0) << teste::Ler(pasta + "/saida.txt");
  // Both logs are attached to every failure reported after this point in the test.
  SCOPED_TRACE(Log("Email") + Log("Envio"));
  const std::string chave = Chave("1001");
  ASSERT_EQ(chave.size(), 44u);
  // The XML is searched for across month folders, while the PDF is expected directly under PDF/.
  const std::string xml = Salvo(pasta + "/NFe", chave + "-nfe.xml"), pdf = pasta + "/PDF/" + chave + "-nfe.pdf";
  ASSERT_FALSE(xml.empty());
  EXPECT_NE(teste::Ler(pdf).find(teste::Ler(pasta + "/logo-1001.jpg")), std::string::npos);
  for (const char* e : {"compras@cliente.com.br", "fiscal@cliente.com.br", "auditoria@zeb.com.br"}) {
    SCOPED_TRACE(e);
    auto m = Para(e);
    // An address may have received several mails, so the document's mail is picked out by its
    // subject.
    auto daNota = std::find_if(m.begin(), m.end(), [](auto& x) { return x.campos.at("assunto") == "NF-e 123"; });
    ASSERT_NE(daNota, m.end());
    // The parts come in order: body text, XML, then PDF.
    ASSERT_EQ(daNota->partes.size(), 3u);
    EXPECT_EQ(daNota->partes[0].conteudo, "Segue a nota fiscal eletrônica.");
    EXPECT_EQ(daNota->partes[1].conteudo, teste::Ler(xml));
    EXPECT_EQ(daNota->partes[2].conteudo, teste::Ler(pdf));
  }
  EXPECT_EQ(Flag("1001"), "2");
  EXPECT_EQ(Flag("1002"), "2");

  // Second cycle, without the audit address: 1002 cancelled, and documents each failing in
  // its own way; the refused one is the newest, so the others come after it.
  const std::string chave2 = Chave("1002");
  // Cancels 1002 through zebnfe-cli before the second cycle runs.
  ASSERT_EQ(Rodar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli cancelar " + chave2 +
                  " \"Cancelamento por erro de digitacao\" --config " + pasta + "/m.ini > " + pasta + "/canc.txt 2>&1"),
            0)
      << teste::Ler(pasta + "/canc.txt");
  erp.Sql("update complementonfsaida set numeroprotocolocancelamento = 135240000099999 where numord = 1002");
  // Resetting femail to 1 makes 1002 eligible for mailing again, this time as a cancelled
  // document.
  erp.Sql("update dadosnotanfe set femail = 1 where numord = 1002");
  Autorizada("2001", "", "a@cliente.com.br");                                               // no key
  Autorizada("2002", "35240312345678000195550010000020021000020022", "b@cliente.com.br");  // no file
  // 2003 and 2004 reuse 1001's key, so their files exist and only the address or the recipient can
  // fail. 2002's key has no saved file.
  Autorizada("2003", chave, "");                                                            // no address
  Autorizada("2004", chave, "recusado@cliente.com.br", "2024-03-25 10:00:00");             // refused
  // With no audit address, each mail in this cycle goes only to the documents' own addresses.
  Ini(Email(""));
  ASSERT_EQ(Ciclo(), 0) << teste::Ler(pasta + "/saida.txt");
  // Each failure case is expected to end with its own femail value. 1002 returns to "2" after its
  // cancellation mail.
  EXPECT_EQ(Flag("2001"), "5");
  EXPECT_EQ(Flag("2002"), "4");
  EXPECT_EQ(Flag("2003"), "3");
  EXPECT_EQ(Flag("2004"), "6");
  EXPECT_EQ(Flag("1002"), "2");
  // back() takes the last mail received by this address, which is the cancellation mail sent in
  // the second cycle.
  auto cancelada = Para("nfe@cliente-rj.com.br").back();
  EXPECT_EQ(cancelada.campos.at("assunto"), "NF-e cancelada 124");
  ASSERT_EQ(cancelada.partes.size(), 4u);
  EXPECT_EQ(cancelada.partes[0].conteudo, "A nota fiscal foi cancelada.");
  // The fourth part must equal the cancellation event file saved under Eventos.
  const std::string evento = Salvo(pasta + "/Eventos", "110111" + chave2 + "01-procEventoNFe.xml");
  ASSERT_FALSE(evento.empty());
  EXPECT_EQ(cancelada.partes[3].conteudo, teste::Ler(evento));
  // The refused recipient is also recorded as an inconsistency with code E07.
  EXPECT_EQ(Texto("select codmensagem from inconsistencianfe where numord = 2004"), "E07");
}

TEST_F(PontaEmail, ServidorDeEmailForaDoArNaoParaOsCiclos) {
  Enfileirar("1001");
  Ini(Email("") + "UsarioResponsavel=responsavel@zeb.com.br\r\n");
  // Destroying the server leaves nothing listening on its port, so every SMTP connection fails.
  smtp.reset();  // nothing listens on its port any more
  // Once the report has failed, the processing goes on: the next cycles run too.
  for (int ciclo = 0; ciclo < 2; ++ciclo) ASSERT_EQ(Ciclo(), 0) << teste::Ler(pasta + "/saida.txt");
  // The document itself still ends "6" in the return queue even though its mail failed.
  EXPECT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 1001"), "6");
  EXPECT_EQ(Flag("1001"), "6");
  EXPECT_NE(Log("Email").find("Erro ao enviar o relatório de notas paradas para responsavel@zeb.com.br: SMTP ERROR"),
            std::string::npos)
      << Log("Email");
}

namespace {

class PontaCarta : public Ponta {
 protected:
  // The simulator gets no answer to the event request, with an 8-second timeout, so the correction
  // letter's first attempt fails.
  PontaCarta() : Ponta({"--falha", "timeout-evento", "--timeout-segundos", "8"}) {}
  long long PedidosDeEvento(const std::string& chave) {
    // Opens the simulator's own SQLite file directly and sums the request counts for this key on
    // RecepcaoEvento. coalesce gives 0 when there are no rows.
    soci::session s(soci::sqlite3, "db=\"" + sim->Pasta() + "/sefaz-sim.sqlite\"");
    long long n = 0;
    s << "select coalesce(sum(quantidade), 0) from requisicoes_por_chave where chave = :c and servico = "
         "'RecepcaoEvento'",
        soci::use(chave), soci::into(n);
    return n;
  }
};

}  // namespace

TEST_F(PontaCarta, CartaSemRespostaEhRegistradaUmaSoVez) {
  Enfileirar("1001");
  Ini();
  // The letter's event is registered, but its answer never arrives.
  ASSERT_EQ(Ciclo(), 0) << teste::Ler(pasta + "/saida.txt");
  const std::string chave = Chave("1001");
  // Letter OID 900 is in the example data. After the first cycle it carries the document's new key
  // and situation 35912.
  ASSERT_EQ(Texto("select CHAVENFE from CARTACORRECAO where OID = 900"), chave);
  ASSERT_EQ(Texto("select RSITUACAO from CARTACORRECAO where OID = 900"), "35912");
  // rfind with position 0 is a prefix test: the observation must start with the first-attempt
  // message.
  EXPECT_EQ(Texto("select OBSERVACAO from ITEM where OID = 900").rfind("Tentativa 1 de 3 falhou: ", 0), 0u);

  // SEFAZ answers again; some minutes later the letter is taken again, found registered
  // and given its protocol without a second sending.
  sim->Parar();
  // The new simulator uses the same folder without the failure option, so the request counts span
  // both simulators.
  teste::Simulador deNovo({"--cnpj", "12345678000195"}, sim->Pasta());
  Ini();
  // Moving ATUALIZADOEM into the past makes the letter due again within this cycle.
  erp.Sql("update ITEM set ATUALIZADOEM = '2020-01-01 00:00:00' where OID = 900");
  ASSERT_EQ(Ciclo(), 0) << teste::Ler(pasta + "/saida.txt");
  SCOPED_TRACE(Log("CartaCorrecao"));
  EXPECT_EQ(Texto("select RSITUACAO from CARTACORRECAO where OID = 900"), "35914");
  EXPECT_EQ(Texto("select PROTOCOLO from CARTACORRECAO where OID = 900").size(), 15u);
  EXPECT_EQ(Texto("select OBSERVACAO from ITEM where OID = 900"), "135-Evento registrado e vinculado a NF-e");
  // Exactly one event request across both cycles: the second cycle found the letter registered and
  // did not send it again.
  EXPECT_EQ(PedidosDeEvento(chave), 1);
  EXPECT_FALSE(Salvo(pasta + "/Eventos", "110110" + chave + "01-procEventoNFe.xml").empty());
}
