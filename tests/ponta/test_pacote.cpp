// The .deb as an administrator gets it: built by cpack, unpacked into an empty root, and
// its zebnfe run from there on an instance folder with no schemas or MunIBGE files of
// its own, against the SEFAZ simulator.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/ponta/instancia.hpp"

namespace fs = std::filesystem;

TEST(Pacote, DebInstaladoEmitePeloCicloUnico) {
  teste::PastaTemp tmp;
  std::string saida;
  ASSERT_EQ(teste::Executar("cd " ZEBNFE_BINARY_DIR " && cpack -G DEB -B " + tmp.Caminho("deb"), &saida), 0) << saida;
  std::string deb;
  for (const auto& e : fs::directory_iterator(tmp.Caminho("deb")))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << saida;
  const std::string raiz = tmp.Caminho("raiz");
  ASSERT_EQ(teste::Executar("dpkg-deb -x " + deb + " " + raiz, &saida), 0) << saida;

  for (const char* arquivo : {"usr/share/zebnfe/Schemas/nfe_v4.00.xsd", "usr/share/zebnfe/MunIBGE/MunIBGE-UF35.txt",
                              "usr/share/zebnfe/NFeServicos.ini", "usr/lib/systemd/system/zebnfe@.service"})
    EXPECT_TRUE(fs::is_regular_file(raiz + "/" + arquivo)) << arquivo;
  const std::string unidade = teste::Ler(raiz + "/usr/lib/systemd/system/zebnfe@.service");
  for (const char* linha : {"User=zebnfe", "WorkingDirectory=/var/lib/zebnfe/%i", "Wants=network-online.target",
                            "After=network-online.target", "Environment=TZ=America/Sao_Paulo"})
    EXPECT_NE(unidade.find(linha), std::string::npos) << linha;
  ASSERT_EQ(teste::Executar("dpkg-deb -I " + deb + " postinst", &saida), 0) << saida;
  EXPECT_NE(saida.find("adduser --system"), std::string::npos) << saida;

  const std::string bin = raiz + "/usr/bin/";
  for (const char* programa : {"zebnfe", "zebnfe-cli", "zebnfe-sefaz-sim"}) {
    ASSERT_EQ(teste::Executar(bin + programa + " --version", &saida), 0) << programa;
    EXPECT_EQ(saida, std::string(programa) + " " + ZEBNFE_VERSAO + "\n");
  }

  // The instance keeps only its INI, database and folders: the schemas and the
  // municipality files come from the package.
  teste::Instancia i(2, true);
  fs::remove_all(i.pasta + "/Schemas");
  fs::remove_all(i.pasta + "/MunIBGE");
  const std::vector<std::string> notas{"1001", "1002", "1003", "1005", "1006"};
  i.erp->Enfileirar(notas);
  ASSERT_EQ(teste::Executar(bin + "zebnfe --config " + i.pasta + "/m.ini --ciclo-unico", &saida), 0)
      << saida << zeb::AnsiParaUtf8(teste::Ler(i.pasta + "/mGeral.txt"));
  for (const auto& n : notas)
    EXPECT_EQ(i.Texto("select situacaonfe from filaretornonfe where numord = " + n), "6")
        << n << ": " << i.Texto("select descricao from inconsistencianfe where numord = " + n) << "\n"
        << zeb::AnsiParaUtf8(teste::Ler(i.pasta + "/mEnvio.txt"));
}
