// Numeric code, state and municipality codes, text normalization and the MunIBGE files.
#include <gtest/gtest.h>

#include <filesystem>

#include "builder/funcoes.hpp"
#include "documentos_teste.hpp"

using namespace zeb::builder;

TEST(Funcoes, CodigoNumerico) {
  struct Caso {
    long long nnf;
    int cnf;
  };
  for (const Caso& c : {Caso{123, 81837610}, Caso{5, 21450648}}) EXPECT_EQ(CalcularCodigoNumerico(c.nnf), c.cnf) << c.nnf;
  // A remainder of 10 takes two characters; the result still has at most eight digits.
  for (long long n : {1LL, 7LL, 999999999LL, 0LL}) {
    int r = CalcularCodigoNumerico(n);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 99999999);
  }
}

TEST(Funcoes, CodigoDaUF) {
  EXPECT_EQ(CodigoUF("AC"), 12);
  EXPECT_EQ(CodigoUF("SP"), 35);
  EXPECT_EQ(CodigoUF("TO"), 17);
  EXPECT_EQ(CodigoUF("sp"), 0);
  EXPECT_EQ(CodigoUF("EX"), 0);
  EXPECT_EQ(CodigoUF(""), 0);
  EXPECT_EQ(CodigoUF("C.A"), 0);
  EXPECT_EQ(ArquivoMunicipios("/base", "EX"), "/base/MunIBGE/MunIBGE-UF0.txt");
}

TEST(Funcoes, NormalizarTexto) {
  EXPECT_EQ(NormalizarTexto("Ação, São/Paulo"), "Acao Sao_Paulo");
  EXPECT_EQ(NormalizarTexto("a   b"), "a  b");
  EXPECT_EQ(NormalizarTexto("Peça/Lote, 10#-#Validade"), "Peca_Lote 10#-#Validade");
  EXPECT_EQ(SemAcentoMaiusculo("São Paulo\tÑ€"), "SAO PAULO N ");
}

TEST(Funcoes, ArquivosEBuscaDeMunicipios) {
  teste::PastaTemp pasta;
  const std::string mun = pasta.Caminho("MunIBGE");
  EXPECT_EQ(GravarArquivosMunicipios(teste::PastaShared() + "/ibge-municipios.tsv", mun), 5571);
  int arquivos = 0;
  for (const auto& e : std::filesystem::directory_iterator(mun)) arquivos += e.is_regular_file();
  EXPECT_EQ(arquivos, 27);
  // Windows-1252 lines "CCCCCCC Nome".
  EXPECT_NE(teste::Ler(mun + "/MunIBGE-UF35.txt").find("3550308 S\xE3o Paulo\r\n"), std::string::npos);

  const std::string base = pasta.Caminho();
  EXPECT_EQ(BuscarMunicipioIBGE(base, "Sao Paulo", "SP"), 3550308);
  EXPECT_EQ(BuscarMunicipioIBGE(base, "são paulo", "SP"), 3550308);
  EXPECT_EQ(BuscarMunicipioIBGE(base, "Belo Horizonte", "MG"), 3106200);
  EXPECT_EQ(BuscarMunicipioIBGE(base, "Belo Horizonte", "SP"), 0);
  EXPECT_EQ(BuscarMunicipioIBGE(base, "Buenos Aires", "EX"), 0);  // no MunIBGE-UF0.txt

  // The municipality of that name, not the first whose name holds it (Boituva comes before Itu).
  EXPECT_EQ(BuscarMunicipioIBGE(base, "Itu", "SP"), 3523909);

  // A file in UTF-8 is read too; with no municipality of that very name, the first line
  // that contains it wins.
  teste::Gravar(mun + "/MunIBGE-UF35.txt", "1234567 Vila São Paulo\n3550308 São Paulo\n");
  EXPECT_EQ(BuscarMunicipioIBGE(base, "Sao Paulo", "SP"), 3550308);
  EXPECT_EQ(BuscarMunicipioIBGE(base, "Paulo", "SP"), 1234567);
}

TEST(Funcoes, ListaDeMunicipiosInvalida) {
  teste::PastaTemp pasta;
  teste::Gravar(pasta.Caminho("l.tsv"), "codigo\tnome\tuf\n123\tCurta\tSP\n");
  EXPECT_THROW(GravarArquivosMunicipios(pasta.Caminho("l.tsv"), pasta.Caminho("M")), std::runtime_error);
  teste::Gravar(pasta.Caminho("l.tsv"), "3550308\tSao Paulo\tXX\n");
  EXPECT_THROW(GravarArquivosMunicipios(pasta.Caminho("l.tsv"), pasta.Caminho("M")), std::runtime_error);
}
