// Drawing layer: text fitting, bar code encoding, images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "danfe/codigo_barras.hpp"
#include "danfe/desenho.hpp"
#include "danfe/formatacao.hpp"
#include "danfe/imagem.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/danfe/apoio.hpp"
#include "tests/support/locale_ptbr.hpp"

using namespace zeb::danfe;

class DanfeDesenho : public ::testing::Test {
 protected:
  void SetUp() override {
    sup_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 850);
    cr_ = cairo_create(sup_);
    d_ = std::make_unique<Desenho>(cr_);
  }
  void TearDown() override {
    d_.reset();
    cairo_destroy(cr_);
    cairo_surface_destroy(sup_);
  }
  cairo_surface_t* sup_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::unique_ptr<Desenho> d_;
};

TEST_F(DanfeDesenho, TextoQueCabeMantemOTamanho) {
  Fonte f{kFonteValores, 8};
  Ajuste a = d_->Texto({0, 0, 80, 5}, "CLIENTE EXEMPLO LTDA", f);
  EXPECT_TRUE(a.coube);
  EXPECT_DOUBLE_EQ(a.pontos, 8);
}

TEST_F(DanfeDesenho, TextoLongoEncolheEQuebraSoEntrePalavras) {
  Fonte f{kFonteValores, 8};
  const std::string texto = "DISTRIBUIDORA NACIONAL DE PARAFUSOS PORCAS ARRUELAS E FERRAGENS EM GERAL LTDA";
  Ajuste a = d_->Texto({0, 0, 40, 6}, texto, f);
  EXPECT_TRUE(a.coube);
  EXPECT_LT(a.pontos, 8);
  EXPECT_LE(a.altura, 6.05);
  // The same text with room to spare is not shrunk.
  EXPECT_DOUBLE_EQ(d_->Texto({0, 0, 40, 30}, texto, f, Alinhamento::Esquerda, Vertical::Topo, 4, false).pontos, 8);
}

TEST_F(DanfeDesenho, PalavraMaiorQueACaixaNaoEPartida) {
  Fonte f{kFonteValores, 8};
  // One word: the only way to fit is a smaller size, never a break inside it.
  Ajuste a = d_->Texto({0, 0, 20, 10}, "ABCDEFGHIJKLMNOP", f);
  EXPECT_TRUE(a.coube);
  EXPECT_LT(a.pontos, 8);
  EXPECT_LT(d_->AlturaTexto("ABCDEFGHIJKLMNOP", {kFonteValores, a.pontos}, 20), 4.0);  // one line
  // Too long even at the smallest size: reported, not silently broken.
  EXPECT_FALSE(d_->Texto({0, 0, 3, 10}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", f, Alinhamento::Esquerda, Vertical::Topo, 4).coube);
}

TEST_F(DanfeDesenho, TextoCorridoParaNoInicioDeUmaLinha) {
  std::string texto;
  for (int i = 0; i < 80; ++i) texto += "palavra" + std::to_string(i) + " ";
  Fonte f{kFonteValores, 8};
  size_t resto = d_->TextoCorrido({0, 0, 50, 12}, texto, f, false);
  ASSERT_GT(resto, 0u);
  ASSERT_LT(resto, texto.size());
  EXPECT_EQ(texto[resto - 1], ' ');  // the rest starts with a whole word
  EXPECT_EQ(d_->TextoCorrido({0, 0, 50, 500}, texto, f, false), texto.size());
}

// Fixed texts are laid out once per thread and drawn again from the kept layout: the
// pixels and the fit must be those of Texto, whatever box, size or rotation came first,
// and on a later surface too.
TEST(DanfeRotulos, IguaisAoTextoEmQualquerCaixaERotacao) {
  struct Caso {
    Retangulo r;
    Fonte f;
    Alinhamento a;
    bool girado;
  };
  const std::string texto = "VALOR APROXIMADO DOS TRIBUTOS";
  const std::vector<Caso> casos = {
      {{5, 5, 60, 4}, {kFonteLegendas, 6}, Alinhamento::Esquerda, false},
      {{5, 12, 20, 4}, {kFonteLegendas, 6}, Alinhamento::Esquerda, false},  // same text, narrow: wraps and shrinks
      {{5, 20, 60, 4}, {kFonteLegendas, 6}, Alinhamento::Centro, false},
      {{5, 26, 60, 5}, {kFonteValores, 8, true}, Alinhamento::Direita, false},
      {{5, 5, 60, 4}, {kFonteLegendas, 6}, Alinhamento::Esquerda, true},  // the rotated stub
  };
  auto desenhar = [&](bool rotulo, std::vector<Ajuste>& ajustes) {
    cairo_surface_t* sup = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 300);
    cairo_t* cr = cairo_create(sup);
    {
      Desenho d(cr);
      for (const auto& c : casos) {
        cairo_save(cr);
        if (c.girado) {
          cairo_translate(cr, 90, 100);
          cairo_rotate(cr, -M_PI / 2);
        }
        ajustes.push_back(rotulo ? d.Rotulo(c.r, texto, c.f, c.a, Vertical::Meio, 3.0)
                                 : d.Texto(c.r, texto, c.f, c.a, Vertical::Meio, 3.0));
        cairo_restore(cr);
      }
    }
    cairo_surface_flush(sup);
    const unsigned char* p = cairo_image_surface_get_data(sup);
    std::string pixels(reinterpret_cast<const char*>(p),
                       static_cast<size_t>(cairo_image_surface_get_stride(sup)) * 300);
    cairo_destroy(cr);
    cairo_surface_destroy(sup);
    return pixels;
  };
  std::vector<Ajuste> porTexto, primeira, segunda;
  const std::string esperado = desenhar(false, porTexto);
  EXPECT_TRUE(esperado == desenhar(true, primeira));
  EXPECT_TRUE(esperado == desenhar(true, segunda));  // from the kept layouts
  ASSERT_EQ(primeira.size(), casos.size());
  EXPECT_LT(porTexto[1].pontos, 6);  // the narrow box did shrink the text
  for (size_t i = 0; i < casos.size(); ++i) {
    for (const auto* aj : {&primeira[i], &segunda[i]}) {
      EXPECT_DOUBLE_EQ(aj->pontos, porTexto[i].pontos) << i;
      EXPECT_DOUBLE_EQ(aj->altura, porTexto[i].altura) << i;
      EXPECT_EQ(aj->coube, porTexto[i].coube) << i;
    }
  }
}

TEST(DanfeCodigoBarras, ChaveDe44DigitosUsaConjuntoC) {
  // Set C packs two digits per symbol: start + 22 symbols + check (11 modules each) + stop (13).
  CodigoBarras cb = GerarCode128("35240312345678000195550010000043211123456783");
  EXPECT_DOUBLE_EQ(cb.modulos, 11 + 22 * 11 + 11 + 13);
  ASSERT_FALSE(cb.barras.empty());
  EXPECT_DOUBLE_EQ(cb.barras.front().x, 0);
  for (const auto& b : cb.barras) {
    EXPECT_GE(b.largura, 0.99);
    EXPECT_LE(b.largura, 4.01);
  }
}

TEST(DanfeImagens, PngEJpegCarregamEJpegLevaOsBytesOriginais) {
  teste::PastaTemp pasta;
  teste::GravarPng(pasta.Caminho("logo.png"), 40, 20);
  teste::GravarJpeg(pasta.Caminho("logo.jpg"), 30, 10);
  Imagem png = Imagem::Carregar(pasta.Caminho("logo.png"));
  EXPECT_EQ(png.Largura(), 40);
  EXPECT_EQ(png.Altura(), 20);
  Imagem jpg = Imagem::Carregar(pasta.Caminho("logo.jpg"));
  EXPECT_EQ(jpg.Largura(), 30);
  EXPECT_EQ(jpg.Altura(), 10);
  const unsigned char* dados = nullptr;
  unsigned long tamanho = 0;
  cairo_surface_get_mime_data(jpg.Superficie(), CAIRO_MIME_TYPE_JPEG, &dados, &tamanho);
  std::string original = teste::Ler(pasta.Caminho("logo.jpg"));
  ASSERT_EQ(tamanho, original.size());
  EXPECT_EQ(std::memcmp(dados, original.data(), tamanho), 0);
}

TEST(DanfeImagens, ArquivoInvalidoDizQualArquivo) {
  teste::PastaTemp pasta;
  teste::Gravar(pasta.Caminho("logo.bmp"), "BM nada disso");
  teste::Gravar(pasta.Caminho("quebrado.jpg"), std::string("\xFF\xD8\xFF\xE0", 4) + "lixo");
  // Beyond any logo: refused before a bitmap of that size is made (cairo's limit crashed the decoder).
  teste::GravarJpeg(pasta.Caminho("largo.jpg"), 40000, 2);
  teste::GravarPng(pasta.Caminho("largo.png"), 9000, 2);
  for (const char* nome : {"logo.bmp", "quebrado.jpg", "ausente.png", "largo.jpg", "largo.png"}) {
    try {
      Imagem::Carregar(pasta.Caminho(nome));
      ADD_FAILURE() << nome;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(nome), std::string::npos) << e.what();
    }
  }
}

// The print form groups and marks decimals itself: the process locale must not add a
// second comma (the window runs under pt_BR).
TEST(DanfeFormatacao, ValoresSobLocalePtBr) {
  teste::LocalePtBr pt;
  ASSERT_TRUE(pt.Ativo()) << teste::LocalePtBr::kAusente;
  EXPECT_EQ(zeb::danfe::FormatarValor(1234.5, 2), "1.234,50");
  EXPECT_EQ(zeb::danfe::FormatarValor(-0.001, 2), "0,00");
  EXPECT_EQ(zeb::danfe::FormatarValor(12.3456, 4), "12,3456");
  EXPECT_EQ(zeb::danfe::FormatarValor(zeb::nfe::Fixed4(1234567.5), 2), "1.234.567,50");
}
