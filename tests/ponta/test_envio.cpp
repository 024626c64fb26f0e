// A queued ERP invoice issued end to end: zebnfe --ciclo-unico against the SEFAZ
// simulator, on SQLite and on PostgreSQL, in synchronous and asynchronous mode.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <tuple>

#include "base/texto.hpp"
#include "tests/ponta/instancia.hpp"

namespace fs = std::filesystem;

namespace {

int Rodar(const std::string& cmd) { return teste::Executar(cmd); }

class PontaAPonta : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  void SetUp() override {
    i = std::make_unique<teste::Instancia>(std::get<0>(GetParam()), std::get<1>(GetParam()));
    erp = i->erp.get();
    pasta = i->pasta;
  }
  void Enfileirar(const std::string& numord) { i->Enfileirar(numord); }
  int Ciclo() { return i->Ciclo(); }
  std::string Texto(const std::string& sql) { return i->Texto(sql); }

  std::unique_ptr<teste::Instancia> i;
  teste::ErpComDocumentos* erp = nullptr;
  std::string pasta;
};

}  // namespace

TEST_P(PontaAPonta, NotaEnfileiradaEhAutorizadaERegistrada) {
  Enfileirar("1001");
  ASSERT_EQ(Ciclo(), 0) << teste::Ler(pasta + "/saida.txt") << teste::Ler(pasta + "/mGeral.txt");
  SCOPED_TRACE(zeb::AnsiParaUtf8(teste::Ler(pasta + "/mEnvio.txt")));
  EXPECT_EQ(Texto("select situacaonfe from filaretornonfe where numord = 1001"), "6");
  EXPECT_EQ(erp->erp.Contar("filanfe", "numord = 1001"), 0);
  std::string chave = Texto("select chavedeacessonfe from complementonfsaida where numord = 1001");
  ASSERT_EQ(chave.size(), 44u);
  EXPECT_NE(Texto("select numeroprotocolo from complementonfsaida where numord = 1001"), "0");
  EXPECT_EQ(Texto("select lotenfe from complementonfsaida where numord = 1001"), "1001");
  EXPECT_EQ(Texto("select situacaonfe from complementonfsaida where numord = 1001"), "6");
  EXPECT_EQ(Texto("select femail from dadosnotanfe where numord = 1001"), "1");
  if (!std::get<1>(GetParam()))
    EXPECT_NE(Texto("select recibonfe from complementonfsaida where numord = 1001"), "0");
  EXPECT_EQ(erp->erp.Contar("historiconfe", "numord = 1001 and historico = 'NFe selecionada para envio com êxito[4]'"), 1);
  EXPECT_EQ(erp->erp.Contar("historiconfe", "numord = 1001 and historico = 'NFe enviada com êxito'"), 1);
  // Monthly folder of the current date (the emission date only with EmissaoPathNFe).
  std::time_t t = std::time(nullptr);
  char mes[8];
  std::strftime(mes, sizeof mes, "%Y%m", std::localtime(&t));
  std::string arquivo = pasta + "/NFe/" + mes + "/" + chave + "-nfe.xml";
  ASSERT_TRUE(fs::exists(arquivo)) << arquivo;
  EXPECT_NE(teste::Ler(arquivo).find("<nfeProc"), std::string::npos);
  EXPECT_EQ(Rodar("xmllint --noout --schema " + teste::SchemasOficiais() + "procNFe_v4.00.xsd " + arquivo +
                  " >/dev/null 2>&1"),
            0);
}

INSTANTIATE_TEST_SUITE_P(Motores, PontaAPonta,
                         ::testing::Combine(::testing::Values(2, 3), ::testing::Bool()),
                         [](const auto& info) {
                           return teste::NomeMotor(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Sincrono" : "Assincrono");
                         });

// Two instances serving overlapping rows of one PostgreSQL queue, four workers each: each
// document reaches SEFAZ once. 1002 refers to 1001; when the other instance holds 1001
// without its key yet, 1002 is left for the next cycle, so the cycles run until the queue
// is empty.
TEST(DuasInstancias, NuncaEnviamOMesmoDocumentoDuasVezes) {
  teste::ErpComDocumentos erp(3);
  teste::Simulador sim({"--cnpj", "12345678000195", "--latencia", "150"});
  std::string pasta = erp.erp.pasta.Caminho();
  fs::copy(teste::PastaSchemasOficiais(), pasta + "/Schemas",
           fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  const std::vector<std::string> numords{"1001", "1002", "1003", "1005", "1006"};
  // Only the sendings are counted below: the example correction letter of 1001 stays out.
  erp.Sql("delete from CARTACORRECAO");
  erp.Enfileirar(numords);
  const auto& p = erp.erp.params;
  // Instance A serves every digit, instance B the odd ones: 1001, 1003 and 1005 are shared.
  for (const auto& [nome, faixa] : {std::pair{"a", ""}, std::pair{"b", "1,3,5,7,9"}}) {
    fs::create_directories(pasta + "/NFe");
    fs::create_directories(pasta + "/" + nome);
    fs::copy(pasta + "/Schemas", pasta + "/" + nome + "/Schemas", fs::copy_options::recursive);
    fs::copy(pasta + "/MunIBGE", pasta + "/" + nome + "/MunIBGE", fs::copy_options::recursive);
    teste::Gravar(pasta + "/" + nome + "/m.ini",
                  "[Banco de Dados]\r\nTipo=3\r\nServidor=" + p.hostBd + "\r\nDataBase=" + p.nomeBd +
                      "\r\nUsuario=" + p.usuarioBd + "\r\nSenha=" + zeb::CodificarSenha(p.senhaBd) +
                      "\r\n[Certificado]\r\nSenha=" + zeb::CodificarSenha(sim.Senha()) + "\r\nCaminho=" + sim.PFX() +
                      "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n[Geral]\r\nFilial=01\r\nFaixa=" +
                      faixa + "\r\n[Arquivo]\r\nPastaMensal=1\r\nPathNFe=" + pasta +
                      "/NFe\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\nSincrono=1\r\nEnvioParalelo=4\r\nArquivoServicos=" +
                      sim.Tabela() +
                      "\r\nArquivoCA=" + sim.CA() + "\r\n");
  }
  std::string bin = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe --ciclo-unico --config ";
  for (int ciclo = 0; ciclo < 3 && erp.erp.Contar("filanfe") > 0; ++ciclo)
    ASSERT_EQ(Rodar("(" + bin + pasta + "/a/m.ini & " + bin + pasta + "/b/m.ini & wait) > " + pasta +
                    "/saida.txt 2>&1"),
              0);
  for (const auto& n : numords) {
    SCOPED_TRACE(n + " " + erp.erp.Texto("select descricao from inconsistencianfe where numord = " + n));
    EXPECT_EQ(erp.erp.Texto("select situacaonfe from filaretornonfe where numord = " + n), "6");
  }
  // One authorized file per document, and the simulator saw each key once.
  int arquivos = 0;
  for (const auto& e : fs::recursive_directory_iterator(pasta + "/NFe")) {
    if (!e.is_regular_file()) continue;
    ++arquivos;
    std::string chave = e.path().filename().string().substr(0, 44);
    ASSERT_EQ(Rodar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-sefaz-sim --pasta " + sim.Pasta() + " --contagem " +
                    chave + " > " + pasta + "/contagem.txt"),
              0);
    EXPECT_EQ(zeb::Trim(teste::Ler(pasta + "/contagem.txt")), "1") << chave;
  }
  EXPECT_EQ(arquivos, 5);
}
