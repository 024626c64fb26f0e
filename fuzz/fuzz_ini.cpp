// The INI reader on any file content: every read returns, and a write keeps it readable.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "base/ini.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  // The process id keeps parallel fuzzing processes on separate files.
  static const std::string arquivo = "/tmp/zebnfe-fuzz-ini-" + std::to_string(getpid()) + ".ini";
  {
    std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(dados), static_cast<std::streamsize>(tamanho));
  }
  zeb::ArquivoIni ini(arquivo);
  // The empty section and key names and "[" and "=" exercise lookups that match INI syntax itself.
  for (const char* secao : {"Banco de Dados", "Certificado", "Geral", "WebService", "", "["})
    for (const char* chave : {"Tipo", "Senha", "Filial", "UF", "", "="}) {
      (void)ini.LerTexto(secao, chave, "x");
      (void)ini.LerInteiro(secao, chave, 7);
      (void)ini.LerBooleano(secao, chave, false);
    }
  // Writes a key to arbitrary content, saves, then rereads from disk.
  ini.GravarTexto("Geral", "Filial", "01");
  ini.Salvar();
  zeb::ArquivoIni releitura(arquivo);
  // The trap makes the fuzzer record a crash whenever the saved value does not come back.
  if (releitura.LerTexto("Geral", "Filial") != "01") __builtin_trap();
  return 0;
}
