// zebnfe-cli chave and ler, run as the support staff would.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "tests/support/arquivos.hpp"
#include "tests/support/nfe_exemplos.hpp"
#include "nfe/xml/xml_writer.hpp"

using namespace zeb::nfe;

namespace {

struct Saida {
  int codigo;
  std::string texto;
};

Saida Rodar(const std::string& argumentos) {
  std::string cmd = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli " + argumentos + " 2>&1";
  Saida s{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.texto.append(buf, n);
  int st = pclose(p);
  s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

}  // namespace

TEST(CliNFe, Chave) {
  auto s = Rodar("chave --cuf 35 --data 2024-03-15 --cnpj 12345678000195 --modelo 55 --serie 1 --numero 123 "
                 "--tpemis 1 --cnf 12345678");
  EXPECT_EQ(s.codigo, 0);
  EXPECT_EQ(s.texto, "35240312345678000195550010000001231123456789\n");
  s = Rodar("chave --cuf 35 --data 15/03/2024 --cnpj 12345678000195 --modelo 55 --serie 1 --numero 123 --tpemis 1");
  EXPECT_EQ(s.codigo, 2);
  EXPECT_NE(s.texto.find("Data inválida"), std::string::npos);
}

TEST(CliNFe, LerMostraCadaDocumentoGeradoDeNovo) {
  teste::PastaTemp pasta;
  TNFe a, b;
  teste::NFeRegimeNormal(a);
  teste::NFeAutorizada(b);
  OpcoesXmlWriter op;
  TNFeXmlWriter wa(a, op), wb(b, op);
  wa.GerarXml();
  wb.GerarXml();
  std::string arquivo = pasta.Caminho("notas.xml");
  teste::Gravar(arquivo, wa.Xml() + "\n" + wb.Xml().substr(wb.Xml().find("?>") + 2));
  auto s = Rodar("ler " + arquivo);
  EXPECT_EQ(s.codigo, 0) << s.texto;
  EXPECT_EQ(s.texto, wa.Xml() + "\n" + wb.Xml() + "\n");

  std::string ruim = pasta.Caminho("ruim.xml");
  teste::Gravar(ruim, "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\"></infNFe></NFe>");
  s = Rodar("ler " + ruim);
  EXPECT_EQ(s.codigo, 1);
  EXPECT_EQ(s.texto, "Não encontrei o atributo: versao\n");
  s = Rodar("ler " + pasta.Caminho("nao-existe.xml"));
  EXPECT_EQ(s.codigo, 1);
}
