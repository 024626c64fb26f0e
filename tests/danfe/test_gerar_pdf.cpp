// The monitor's PDF step: once per key, memo lines, DPEC receipt, logo choice, errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "danfe/danfe_pdf.hpp"
#include "danfe/gerar_pdf.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/danfe/apoio.hpp"
#include "tests/support/nfe_exemplo_danfe.hpp"

using namespace zeb;
namespace fs = std::filesystem;

namespace {

// Fixture with one sample NF-e and an empty temporary folder; the renderer's PathPDF and the
// parameters' pastaPdf both point at the same "pdf" subfolder, so Arquivo() can predict the output
// path.
class DanfeGerarPDF : public ::testing::Test {
 protected:
  void SetUp() override {
    teste::PreencherNFeExemplo(notas_.Add().NFe, 1);
    chave_ = teste::ChaveExemplo(notas_[0].NFe);
    danfe_.Configuracao.PathPDF = pasta_.Caminho("pdf");
    p_.numord = "777";
    p_.pastaPdf = pasta_.Caminho("pdf");
    p_.origem = "criacao";
  }
  // Expected output name: the access key followed by "-nfe.pdf", inside the shared "pdf" folder.
  std::string Arquivo() const { return pasta_.Caminho("pdf/" + chave_ + "-nfe.pdf"); }
  // Matched with find, not equality, because the memo line carries a bracketed prefix before "
  // OK]"; 777 comes from p_.numord.
  std::string Sucesso() const { return " OK] Numord: 777. Arquivo gerado com sucesso: " + Arquivo(); }

  teste::PastaTemp pasta_;
  nfe::TNotasFiscais notas_;
  danfe::TNFeDANFEPdf danfe_;
  Memos memos_;
  danfe::ParametrosGerarPDF p_;
  std::string chave_;
};

TEST_F(DanfeGerarPDF, GeraUmaVezPorChaveEAnotaSempre) {
  danfe::GerarPDF(notas_, danfe_, memos_, p_);
  ASSERT_TRUE(fs::exists(Arquivo()));
  ASSERT_EQ(memos_.mCriacao.Quantidade(), 1u);
  EXPECT_NE(memos_.mCriacao.Linhas()[0].find(Sucesso()), std::string::npos) << memos_.mCriacao.Linhas()[0];
  EXPECT_EQ(memos_.mCriacao.Linhas()[0].front(), '[');

  // An existing PDF is never rendered again, but the success line is written.
  teste::Gravar(Arquivo(), "PDF anterior");
  // Changing the status to 101 shows that an existing file is kept as it is, whatever the document
  // now says.
  notas_[0].NFe.procNFe.cStat = 101;
  danfe::GerarPDF(notas_, danfe_, memos_, p_);
  EXPECT_EQ(teste::Ler(Arquivo()), "PDF anterior");
  ASSERT_EQ(memos_.mCriacao.Quantidade(), 2u);
  EXPECT_NE(memos_.mCriacao.Linhas()[1].find(Sucesso()), std::string::npos);
  EXPECT_EQ(memos_.mContingencia.Quantidade(), 0u);
}

TEST_F(DanfeGerarPDF, MemoPelaOrigem) {
  const std::pair<const char*, bool> casos[] = {{"criacao", true}, {"dpec", true}, {"contingencia", false}, {"x", false}};
  // Each case gets a fresh Memos, so the counts belong to that call alone; after the first case
  // the PDF already exists, so later cases only write their line.
  for (auto [origem, criacao] : casos) {
    Memos m;
    p_.origem = origem;
    danfe::GerarPDF(notas_, danfe_, m, p_);
    EXPECT_EQ(m.mCriacao.Quantidade(), criacao ? 1u : 0u) << origem;
    EXPECT_EQ(m.mContingencia.Quantidade(), criacao ? 0u : 1u) << origem;
  }
}

TEST_F(DanfeGerarPDF, SemDocumentoNadaFaz) {
  nfe::TNotasFiscais vazio;
  danfe::GerarPDF(vazio, danfe_, memos_, p_);
  EXPECT_EQ(memos_.mCriacao.Quantidade(), 0u);
  // An empty collection does not even create the PDF folder.
  EXPECT_FALSE(fs::exists(pasta_.Caminho("pdf")));
}

TEST_F(DanfeGerarPDF, EpecMostraOReciboGuardadoSoNesteDocumento) {
  auto& n = notas_[0].NFe;
  n.Ide.tpEmis = nfe::TTipoEmissao::teDPEC;
  n.procNFe = {};
  int chamadas = 0;
  // The counter proves the receipt is fetched exactly once per DPEC render.
  p_.buscarReciboDpec = [&] {
    ++chamadas;
    return std::string("335240000077777");
  };
  danfe::GerarPDF(notas_, danfe_, memos_, p_);
  EXPECT_EQ(chamadas, 1);
  const std::string texto = teste::TextoDoPdf(Arquivo());
  EXPECT_NE(texto.find("NÚMERO DE REGISTRO DO EPEC"), std::string::npos);
  EXPECT_NE(texto.find("335240000077777"), std::string::npos);
  // The receipt does not stay behind for the next document.
  EXPECT_EQ(danfe_.Protocolo, "");

  // No stored receipt: "0" in the box. A normal document never asks for one.
  fs::remove(Arquivo());
  // A stored receipt of "0" still yields the EPEC registration box.
  p_.buscarReciboDpec = [&] {
    ++chamadas;
    return std::string("0");
  };
  danfe::GerarPDF(notas_, danfe_, memos_, p_);
  EXPECT_NE(teste::TextoDoPdf(Arquivo()).find("NÚMERO DE REGISTRO DO EPEC"), std::string::npos);
  // With normal emission the callback must not run, so the count stays at 2.
  n.Ide.tpEmis = nfe::TTipoEmissao::teNormal;
  fs::remove(Arquivo());
  danfe::GerarPDF(notas_, danfe_, memos_, p_);
  EXPECT_EQ(chamadas, 2);

  // Authorized later in contingency form: its own protocol, not the receipt.
  n.Ide.tpEmis = nfe::TTipoEmissao::teDPEC;
  // Once authorized (cStat 100 with nProt), a DPEC document shows its authorization protocol, and
  // the receipt callback is not called again.
  n.procNFe.cStat = 100;
  n.procNFe.nProt = "135240000012345";
  fs::remove(Arquivo());
  danfe::GerarPDF(notas_, danfe_, memos_, p_);
  EXPECT_EQ(chamadas, 2);
  const std::string autorizada = teste::TextoDoPdf(Arquivo());
  EXPECT_NE(autorizada.find("PROTOCOLO DE AUTORIZAÇÃO DE USO"), std::string::npos);
  EXPECT_NE(autorizada.find("135240000012345"), std::string::npos);
}

TEST_F(DanfeGerarPDF, LogoDaNotaOuOConfigurado) {
  teste::GravarPng(pasta_.Caminho("nota.png"));
  teste::GravarPng(pasta_.Caminho("config.png"));
  p_.localLogo = pasta_.Caminho("config.png");
  // The note's logo path is padded with spaces; the expected Logo is the bare path, so surrounding
  // blanks are trimmed before use.
  p_.logoDanfe = "  " + pasta_.Caminho("nota.png") + " ";
  danfe::GerarPDF(notas_, danfe_, memos_, p_);
  EXPECT_EQ(danfe_.Configuracao.Logo, pasta_.Caminho("nota.png"));
  // Removing the PDF makes the next call render again instead of only logging.
  fs::remove(Arquivo());
  // A note logo that does not exist falls back to the configured localLogo.
  p_.logoDanfe = pasta_.Caminho("nao-existe.png");
  danfe::GerarPDF(notas_, danfe_, memos_, p_);
  EXPECT_EQ(danfe_.Configuracao.Logo, pasta_.Caminho("config.png"));
}

TEST_F(DanfeGerarPDF, ErroViraLinhaNoMemoENaoEscapa) {
  // A regular file named "bloqueio" makes "bloqueio/pdf" impossible to create as a directory,
  // forcing the error path.
  teste::Gravar(pasta_.Caminho("bloqueio"), "x");
  danfe_.Configuracao.PathPDF = pasta_.Caminho("bloqueio/pdf");
  p_.pastaPdf = danfe_.Configuracao.PathPDF;
  EXPECT_NO_THROW(danfe::GerarPDF(notas_, danfe_, memos_, p_));
  ASSERT_EQ(memos_.mCriacao.Quantidade(), 1u);
  // Exact wording matters, including the space before the colon after "arquivo" and the directory
  // shown without a trailing slash.
  const std::string esperado = " OK] Numord: 777. Erro ao gerar arquivo : " + pasta_.Caminho("bloqueio/pdf/") + chave_ +
                               "-nfe.pdf. Erro: Erro ao gerar PDF. Diretório: " + pasta_.Caminho("bloqueio/pdf") +
                               " não pode ser criado";
  EXPECT_NE(memos_.mCriacao.Linhas()[0].find(esperado), std::string::npos) << memos_.mCriacao.Linhas()[0];
}

TEST_F(DanfeGerarPDF, PastaVaziaProcuraOndeOComponenteGrava) {
  // With both folder settings empty, the file lands in PastaBase plus "/pdf", and the existence
  // check must look there too.
  danfe_.Configuracao.PathPDF = "";
  danfe_.PastaBase = pasta_.Caminho("exe");
  p_.pastaPdf = "";
  danfe::GerarPDF(notas_, danfe_, memos_, p_);
  const std::string arq = pasta_.Caminho("exe/pdf/" + chave_ + "-nfe.pdf");
  ASSERT_TRUE(fs::exists(arq));
  // Overwriting the rendered file proves the second call skips rendering yet still logs success as
  // the second memo line.
  teste::Gravar(arq, "ja existe");
  danfe::GerarPDF(notas_, danfe_, memos_, p_);
  EXPECT_EQ(teste::Ler(arq), "ja existe");
  EXPECT_NE(memos_.mCriacao.Linhas()[1].find("Arquivo gerado com sucesso: " + arq), std::string::npos);
}

}  // namespace
