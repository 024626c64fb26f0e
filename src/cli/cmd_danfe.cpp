// zebnfe-cli danfe: renders the DANFE of an NF-e or nfeProc file (ours or any issuer's).
#include <filesystem>
#include <iostream>

#include "cli/comandos.hpp"
#include "danfe/danfe_pdf.hpp"
#include "nfe/modelo/configuracoes.hpp"
#include "nfe/xml/notas_fiscais.hpp"

namespace {

int Danfe(const zeb::cli::Args& args) {
  // --logo is named as taking a value, so its file is not counted as one of the two positional
  // arguments.
  auto pos = zeb::cli::Posicionais(args, {"--logo"});
  if (pos.size() != 2) {
    std::cerr << "Uso: zebnfe-cli danfe ARQ.xml SAIDA.pdf [--paisagem] [--logo ARQ]\n";
    return 2;
  }
  zeb::nfe::Configuracoes cfg;
  zeb::nfe::TNotasFiscais notas(&cfg);
  try {
    // Both outcomes return 1: an exception means the file could not be read, while false means it
    // held no NF-e.
    if (!notas.LoadFromFile(pos[0], false)) {
      std::cerr << "Nenhuma NF-e encontrada em " << pos[0]
                << ": o DANFE é de uma NF-e (NFe ou nfeProc); eventos, inutilizações e respostas da SEFAZ não têm "
                   "DANFE\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "Erro ao ler " << pos[0] << ": " << e.what() << "\n";
    return 1;
  }
  zeb::danfe::TNFeDANFEPdf danfe;
  danfe.Configuracao.Sistema = "Gerado por Tessarim";
  // The PDF renderer's base folder is the current working directory.
  danfe.PastaBase = std::filesystem::current_path().string();
  if (zeb::cli::TemOpcao(args, "--paisagem")) danfe.Configuracao.TipoDANFE = zeb::danfe::TTipoDANFE::tiPaisagem;
  danfe.Configuracao.Logo = zeb::cli::Opcao(args, "--logo");
  // A file with several documents gives SAIDA.pdf, SAIDA-2.pdf, ...
  const std::filesystem::path saida(pos[1]);
  for (size_t i = 0; i < notas.Count(); ++i) {
    std::filesystem::path arq = saida;
    // For example, with out/nota.pdf and three documents, the files are out/nota.pdf,
    // out/nota-2.pdf and out/nota-3.pdf. Each path is printed as it is written.
    if (i > 0) arq.replace_filename(saida.stem().string() + "-" + std::to_string(i + 1) + saida.extension().string());
    danfe.ImprimirDANFEPDF(notas[i].NFe, arq.string());
    std::cout << arq.string() << "\n";
  }
  // Warnings are printed to stderr only after every PDF is written, and they do not change the
  // exit code.
  for (const auto& a : danfe.Avisos) std::cerr << "Aviso: " << a << "\n";
  return 0;
}

zeb::cli::Registro r{{"danfe", &Danfe, "gera o DANFE em PDF", "ARQ.xml SAIDA.pdf", 2, 2,
                      {{"--paisagem", "página em paisagem", zeb::cli::OpcaoCli::Marca},
                       {"--logo", "imagem do logotipo"}}}};

}  // namespace
