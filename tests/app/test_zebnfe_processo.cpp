// The zebnfe executable run headless, as a service manager would.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <utility>
#include <vector>

#include "tests/support/arquivos.hpp"
#include "tests/support/processo.hpp"

namespace {
int Rodar(const std::string& ini, const std::string& modo = "--ciclo-unico") {
  std::string cmd = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe --config " + ini + " " + modo + " >/dev/null 2>&1";
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
}  // namespace

TEST(ZebnfeProcesso, ConfiguracaoFatalSaiComCodigo3) {
  teste::PastaTemp dir;
  teste::Gravar(dir.Caminho("m.ini"), "");
  EXPECT_EQ(Rodar(dir.Caminho("m.ini")), 3);
  EXPECT_EQ(teste::Ler(dir.Caminho("mGeral.txt")),
            "Verifique as configura\xE7\xF5""es setadas no arquivo .ini para [Banco de Dados].\r\n");

  teste::Gravar(dir.Caminho("c.ini"),
                "[Banco de Dados]\r\nTipo=0\r\nServidor=s\r\nDataBase=d\r\nUsuario=u\r\nSenha=Y2Jh\r\n"
                "[Certificado]\r\nSenha=Y2Jh\r\nNumSerie=99\r\n");
  EXPECT_EQ(Rodar(dir.Caminho("c.ini")), 3);
  EXPECT_EQ(teste::Ler(dir.Caminho("cGeral.txt")),
            "Verifique as configura\xE7\xF5""es setadas no arquivo .ini para [Certificado Digital].\r\n");
  // A service manager's journal shows stderr only: the reason is there too.
  std::string saida;
  EXPECT_EQ(teste::Executar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe --servico --config " + dir.Caminho("c.ini"),
                            &saida),
            3);
  EXPECT_NE(saida.find("Verifique as configurações setadas no arquivo .ini para [Certificado Digital]."),
            std::string::npos)
      << saida;
}

TEST(ZebnfeProcesso, AjudaEOpcaoDesconhecida) {
  std::string bin = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe";
  EXPECT_EQ(std::system((bin + " --help | grep -q -- --ciclo-unico").c_str()), 0);
  EXPECT_NE(std::system((bin + " --nada >/dev/null 2>&1").c_str()), 0);
}

// A configuration path that cannot be used is one clear line and exit 3, never an abort.
TEST(ZebnfeProcesso, CaminhoDeConfiguracaoInutilizavelEhErroClaro) {
  teste::PastaTemp dir;
  const std::string bin = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe --ciclo-unico --config ";
  for (const auto& [caminho, texto] : std::vector<std::pair<std::string, std::string>>{
           {dir.Caminho("nao-existe/m.ini"), "a pasta do arquivo de configuração não existe"},
           {dir.Caminho(), "o arquivo de configuração indicado é uma pasta"}}) {
    std::string saida;
    EXPECT_EQ(teste::Executar(bin + "'" + caminho + "'", &saida), 3) << caminho << ": " << saida;
    EXPECT_NE(saida.find(texto), std::string::npos) << saida;
  }
}

// A second process on the same configuration stops before doing anything (both would run
// the shared jobs: every e-mail twice); once the first ends, the configuration is free.
TEST(ZebnfeProcesso, SegundoProcessoNaMesmaConfiguracaoSaiComCodigo5) {
  teste::PastaTemp dir;
  teste::Gravar(dir.Caminho("m.ini"), "");
  const std::string bin = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe --ciclo-unico --config " + dir.Caminho("m.ini");
  const int fd = ::open(dir.Caminho("m.ini.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  std::string saida;
  EXPECT_EQ(teste::Executar(bin, &saida), 5);
  EXPECT_NE(saida.find("outro processo do monitor já usa a configuração"), std::string::npos) << saida;
  EXPECT_FALSE(std::filesystem::exists(dir.Caminho("mGeral.txt")));
  ::close(fd);
  EXPECT_EQ(teste::Executar(bin, &saida), 3) << saida;
}
