#pragma once
// Drawing layer of the DANFE on cairo + pango. Every length is in millimetres (the cairo
// context is scaled once); font sizes are in points. Text is always measured: it is
// wrapped at word boundaries and shrunk until it fits its box, never broken inside a word.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <string_view>

namespace zeb::danfe {

constexpr double kMmPorPonto = 25.4 / 72.0;
constexpr double kPontoPorMm = 72.0 / 25.4;

enum class Alinhamento { Esquerda, Centro, Direita };
enum class Vertical { Topo, Meio, Base };

// Fonts shipped by Debian (fonts-liberation, fonts-dejavu-core). Liberation Serif has the
// metrics of Times New Roman, the face the settings name.
inline constexpr const char* kFonteValores = "Liberation Serif, DejaVu Serif";
inline constexpr const char* kFonteLegendas = "Liberation Sans Narrow, Liberation Sans, DejaVu Sans Condensed";

struct Fonte {
  std::string familia = kFonteValores;
  double pontos = 8;
  bool negrito = false;
  bool italico = false;
};

struct Retangulo {
  double x = 0, y = 0, w = 0, h = 0;
  double Direita() const { return x + w; }
  double Base() const { return y + h; }
};

// Result of fitting a text into a box.
struct Ajuste {
  double pontos = 0;  // size used
  double altura = 0;  // height of the laid-out text
  bool coube = false; // false: even the smallest size does not fit (drawn anyway, clipped)
};

class Desenho {
 public:
  // cr must be a fresh context of a surface measured in points; it is scaled to mm here.
  explicit Desenho(cairo_t* cr);
  ~Desenho();
  Desenho(const Desenho&) = delete;
  Desenho& operator=(const Desenho&) = delete;

  cairo_t* Contexto() const { return cr_; }

  void Caixa(const Retangulo& r, double espessura = 0.2);
  void Linha(double x1, double y1, double x2, double y2, double espessura = 0.2, bool tracejada = false);
  void Preencher(const Retangulo& r, double cinza);

  // Width and height of a text laid out at `largura` (<= 0: one line, no wrapping).
  double LarguraTexto(std::string_view texto, const Fonte& f);
  double AlturaTexto(std::string_view texto, const Fonte& f, double largura);

  // Largest size between f.pontos and `minimo` at which the text, wrapped at words,
  // fits the box without a word broken or overflowing. Draws it unless `desenhar` is false.
  Ajuste Texto(const Retangulo& r, std::string_view texto, const Fonte& f, Alinhamento a = Alinhamento::Esquerda,
               Vertical v = Vertical::Topo, double minimo = 4.0, bool desenhar = true);

  // Texto for a fixed text (a caption, a column heading, a section title): the fitted
  // layout is kept per thread and drawn again without being laid out, on every page of
  // every DANFE the thread renders.
  Ajuste Rotulo(const Retangulo& r, std::string_view texto, const Fonte& f, Alinhamento a = Alinhamento::Esquerda,
                Vertical v = Vertical::Topo, double minimo = 4.0);

  // A field: frame, caption at the top left, value below it fitted into the rest.
  void Campo(const Retangulo& r, std::string_view legenda, std::string_view valor,
             Alinhamento a = Alinhamento::Esquerda, const Fonte* fonte = nullptr, bool moldura = true);

  // Lays the text out at the given width and size and returns the byte offset of the
  // first line that does not fit within `altura` (texto.size() when everything fits);
  // draws the lines that fit when `desenhar`. Lines are never split.
  size_t TextoCorrido(const Retangulo& r, std::string_view texto, const Fonte& f, bool desenhar);

  // Colour of the text drawn from now on (black by default).
  void CorTexto(double r, double g, double b, double a = 1.0) { cor_[0] = r, cor_[1] = g, cor_[2] = b, cor_[3] = a; }

  // Caption font and value font used by Campo.
  Fonte fonteLegenda{kFonteLegendas, 5.0};
  Fonte fonteValor{kFonteValores, 8.0};

 private:
  void Preparar(std::string_view texto, const Fonte& f, double largura, Alinhamento a = Alinhamento::Esquerda);
  void Mostrar(PangoLayout* layout, const Retangulo& r, const Ajuste& aj, Vertical v);
  void AtualizarContexto();
  bool QuebraDentroDePalavra();

  cairo_t* cr_;
  PangoLayout* layout_;
  PangoFontDescription* desc_;
  cairo_matrix_t matrizDoContexto_{};  // the transformation the layout's context was last set for
  unsigned long opcoesDaSuperficie_ = 0;  // hash of the target's font options (PDF and image differ)
  double cor_[4] = {0, 0, 0, 1};
};

}  // namespace zeb::danfe
