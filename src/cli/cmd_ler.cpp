// zebnfe-cli ler: loads an NF-e file (NFe, nfeProc or several documents) and prints each
// document written again by the serializer.
#include <iostream>

#include "cli/comandos.hpp"
#include "nfe/modelo/configuracoes.hpp"
#include "nfe/xml/notas_fiscais.hpp"

namespace {

int Ler(const zeb::cli::Args& args) {
  auto arquivos = zeb::cli::Posicionais(args, {});
  if (arquivos.size() != 1) {
    std::cerr << "Uso: zebnfe-cli ler ARQ.xml\n";
    return 2;
  }
  zeb::nfe::Configuracoes cfg;
  cfg.WebServices.QuebradeLinha = ";";  // as the monitor configures the engine
  zeb::nfe::TNotasFiscais notas(&cfg);
  try {
    if (!notas.LoadFromFile(arquivos[0], true)) {
      std::cerr << "Nenhuma NF-e encontrada em " << arquivos[0] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  for (size_t i = 0; i < notas.Count(); ++i) std::cout << notas[i].XMLOriginal << "\n";
  return 0;
}

zeb::cli::Registro r{"ler", &Ler, "ARQ.xml  lê as NF-e do arquivo e mostra cada uma gerada de novo"};

}  // namespace
