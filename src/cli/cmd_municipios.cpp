// zebnfe-cli municipios: the 27 MunIBGE files of an instance from the IBGE list.
#include <iostream>

#include "builder/funcoes.hpp"
#include "cli/comandos.hpp"

namespace zeb::cli {
namespace {

int Municipios(const Args& args) {
  auto pos = Posicionais(args, {});
  if (pos.size() != 2) {
    std::cerr << "Uso: zebnfe-cli municipios ARQ.tsv PASTA\n";
    return 2;
  }
  int n = builder::GravarArquivosMunicipios(pos[0], pos[1]);
  std::cout << n << " municípios gravados em " << pos[1] << "\n";
  return 0;
}

Registro r{{"municipios", &Municipios,
           "grava os arquivos MunIBGE-UF<código>.txt (um por UF) a partir da lista do IBGE (codigo, nome, uf)",
           "ARQ.tsv PASTA", 2, 2}};

}  // namespace
}  // namespace zeb::cli
