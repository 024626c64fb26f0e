#include "danfe/desenho.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zeb::danfe {

namespace {
constexpr double kFolga = 0.05;  // mm of tolerance when comparing measured sizes
double Mm(int unidadesPango) { return static_cast<double>(unidadesPango) / PANGO_SCALE; }

// A layout with a context of its own, for cr's current transformation.
PangoLayout* NovoLayout(cairo_t* cr) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoContext* ctx = pango_layout_get_context(layout);
  // Lengths are millimetres: glyph positions must not be rounded to whole units, and
  // hinting would distort the metrics at this scale.
  pango_context_set_round_glyph_positions(ctx, FALSE);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(ctx, fo);
  cairo_font_options_destroy(fo);
  pango_layout_context_changed(layout);
  // A word wider than the box (keys joined by ";", long codes) breaks inside, not at the edge.
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  return layout;
}

// The text, its font, its width and its alignment, into `layout`.
void Compor(PangoLayout* layout, PangoFontDescription* desc, std::string_view texto, const Fonte& f, double largura,
            Alinhamento a) {
  pango_font_description_set_family(desc, f.familia.c_str());
  pango_font_description_set_weight(desc, f.negrito ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, f.italico ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(desc, f.pontos * kMmPorPonto * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_width(layout, largura > 0 ? static_cast<int>(largura * PANGO_SCALE) : -1);
  pango_layout_set_alignment(layout, a == Alinhamento::Centro    ? PANGO_ALIGN_CENTER
                                     : a == Alinhamento::Direita ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT);
  pango_layout_set_text(layout, texto.data(), static_cast<int>(texto.size()));
}

// The fixed texts this thread has fitted, each in its own laid-out layout. pango objects
// belong to one thread (the default font map is per thread), so the store is too.
class RotulosDaThread {
 public:
  struct Guardado {
    PangoLayout* layout;
    Ajuste ajuste;
  };
  ~RotulosDaThread() { Limpar(); }
  const Guardado* Achar(const std::string& chave) const {
    auto it = mapa_.find(chave);
    return it == mapa_.end() ? nullptr : &it->second;
  }
  const Guardado* Guardar(std::string chave, PangoLayout* layout, const Ajuste& aj) {
    // A caller that passes changing texts must not make the store grow without end.
    if (mapa_.size() >= kMaximo) Limpar();
    return &mapa_.emplace(std::move(chave), Guardado{layout, aj}).first->second;
  }

 private:
  static constexpr size_t kMaximo = 2000;
  void Limpar() {
    for (auto& [chave, g] : mapa_) g_object_unref(g.layout);
    mapa_.clear();
  }
  std::unordered_map<std::string, Guardado> mapa_;
};
thread_local RotulosDaThread rotulos;

template <typename T>
void Acrescentar(std::string& chave, const T& v) {
  chave.append(reinterpret_cast<const char*>(&v), sizeof v);
}
}  // namespace

Desenho::Desenho(cairo_t* cr) : cr_(cr) {
  cairo_scale(cr_, kPontoPorMm, kPontoPorMm);
  layout_ = NovoLayout(cr_);
  cairo_get_matrix(cr_, &matrizDoContexto_);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_surface_get_font_options(cairo_get_target(cr_), fo);
  opcoesDaSuperficie_ = cairo_font_options_hash(fo);
  cairo_font_options_destroy(fo);
  desc_ = pango_font_description_new();
}

Desenho::~Desenho() {
  pango_font_description_free(desc_);
  g_object_unref(layout_);
}

void Desenho::Caixa(const Retangulo& r, double espessura) {
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_set_line_width(cr_, espessura);
  cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
  cairo_stroke(cr_);
}

void Desenho::Linha(double x1, double y1, double x2, double y2, double espessura, bool tracejada) {
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_set_line_width(cr_, espessura);
  if (tracejada) {
    const double traco[] = {1.0, 0.8};
    cairo_set_dash(cr_, traco, 2, 0);
  }
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Desenho::Preencher(const Retangulo& r, double cinza) {
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, cinza, cinza, cinza);
  cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

// pango takes every update of the context as a change and lays the text out again when it
// is drawn; only a new transformation (the rotated stub) needs one.
void Desenho::AtualizarContexto() {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (m.xx == matrizDoContexto_.xx && m.yx == matrizDoContexto_.yx && m.xy == matrizDoContexto_.xy &&
      m.yy == matrizDoContexto_.yy && m.x0 == matrizDoContexto_.x0 && m.y0 == matrizDoContexto_.y0)
    return;
  pango_cairo_update_layout(cr_, layout_);
  matrizDoContexto_ = m;
}

// The alignment goes in before measuring: changing it afterwards would make pango lay the
// text out again when it is drawn.
void Desenho::Preparar(std::string_view texto, const Fonte& f, double largura, Alinhamento a) {
  Compor(layout_, desc_, texto, f, largura, a);
}

double Desenho::LarguraTexto(std::string_view texto, const Fonte& f) {
  Preparar(texto, f, -1);
  PangoRectangle logico;
  pango_layout_get_extents(layout_, nullptr, &logico);
  return Mm(logico.width);
}

double Desenho::AlturaTexto(std::string_view texto, const Fonte& f, double largura) {
  Preparar(texto, f, largura);
  PangoRectangle logico;
  pango_layout_get_extents(layout_, nullptr, &logico);
  return Mm(logico.height);
}

// A line that starts where no line break is allowed means pango had to split a word; a
// line wider than the layout means a word did not fit at all.
bool Desenho::QuebraDentroDePalavra() {
  int n = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &n);
  const char* texto = pango_layout_get_text(layout_);
  const int largura = pango_layout_get_width(layout_);
  bool primeira = true;
  for (GSList* l = pango_layout_get_lines_readonly(layout_); l; l = l->next) {
    auto* linha = static_cast<PangoLayoutLine*>(l->data);
    if (!primeira) {
      glong pos = g_utf8_pointer_to_offset(texto, texto + linha->start_index);
      if (pos < n && !attrs[pos].is_line_break && !attrs[pos].is_mandatory_break) return true;
    }
    primeira = false;
    if (largura > 0) {
      PangoRectangle logico;
      pango_layout_line_get_extents(linha, nullptr, &logico);
      if (logico.width > largura + PANGO_SCALE / 20) return true;
    }
  }
  return false;
}

Ajuste Desenho::Texto(const Retangulo& r, std::string_view texto, const Fonte& f, Alinhamento a, Vertical v,
                      double minimo, bool desenhar) {
  Ajuste aj;
  if (texto.empty() || r.w <= 0 || r.h <= 0) {
    aj.coube = true;
    return aj;
  }
  Fonte tentativa = f;
  minimo = std::min(minimo, f.pontos);
  PangoRectangle logico{};
  for (;;) {
    Preparar(texto, tentativa, r.w, a);
    pango_layout_get_extents(layout_, nullptr, &logico);
    if (Mm(logico.height) <= r.h + kFolga && !QuebraDentroDePalavra()) {
      aj.coube = true;
      break;
    }
    if (tentativa.pontos <= minimo) break;
    tentativa.pontos = std::max(minimo, tentativa.pontos - std::max(0.25, tentativa.pontos * 0.05));
  }
  aj.pontos = tentativa.pontos;
  aj.altura = Mm(logico.height);
  if (!desenhar) return aj;
  AtualizarContexto();
  Mostrar(layout_, r, aj, v);
  return aj;
}

void Desenho::Mostrar(PangoLayout* layout, const Retangulo& r, const Ajuste& aj, Vertical v) {
  double dy = 0;
  if (aj.coube) {
    if (v == Vertical::Meio) dy = (r.h - aj.altura) / 2;
    if (v == Vertical::Base) dy = r.h - aj.altura;
  }
  cairo_save(cr_);
  if (!aj.coube) {  // last resort: keep it inside its own box rather than over a neighbour
    cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
    cairo_clip(cr_);
  }
  cairo_set_source_rgba(cr_, cor_[0], cor_[1], cor_[2], cor_[3]);
  cairo_move_to(cr_, r.x, r.y + dy);
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
}

// Everything the fitted layout depends on is in the key: the text, the font, the box's
// size, the smallest size allowed, the alignment, the transformation it is drawn under
// and the kind of surface.
Ajuste Desenho::Rotulo(const Retangulo& r, std::string_view texto, const Fonte& f, Alinhamento a, Vertical v,
                       double minimo) {
  if (texto.empty() || r.w <= 0 || r.h <= 0) return Texto(r, texto, f, a, v, minimo);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  std::string chave(texto);
  chave += '\0';
  chave += f.familia;
  chave += '\0';
  for (double d : {f.pontos, r.w, r.h, minimo, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}) Acrescentar(chave, d);
  chave += static_cast<char>(f.negrito);
  chave += static_cast<char>(f.italico);
  chave += static_cast<char>(a);
  Acrescentar(chave, opcoesDaSuperficie_);
  const auto* g = rotulos.Achar(chave);
  if (!g) {
    const Ajuste aj = Texto(r, texto, f, a, v, minimo, false);
    PangoLayout* layout = NovoLayout(cr_);
    Fonte usada = f;
    usada.pontos = aj.pontos;
    Compor(layout, desc_, texto, usada, r.w, a);
    g = rotulos.Guardar(std::move(chave), layout, aj);
  }
  Mostrar(g->layout, r, g->ajuste, v);
  return g->ajuste;
}

void Desenho::Campo(const Retangulo& r, std::string_view legenda, std::string_view valor, Alinhamento a,
                    const Fonte* fonte, bool moldura) {
  if (moldura) Caixa(r);
  const double alturaLegenda = std::min(r.h * 0.45, fonteLegenda.pontos * kMmPorPonto * 1.2);
  Retangulo rl{r.x + 0.6, r.y + 0.25, r.w - 1.2, alturaLegenda};
  if (!legenda.empty()) Rotulo(rl, legenda, fonteLegenda, Alinhamento::Esquerda, Vertical::Topo, 3.0);
  double topo = legenda.empty() ? r.y + 0.3 : rl.Base();
  Retangulo rv{r.x + 0.6, topo, r.w - 1.2, r.Base() - topo - 0.25};
  Texto(rv, valor, fonte ? *fonte : fonteValor, a, Vertical::Meio, 3.5);
}

size_t Desenho::TextoCorrido(const Retangulo& r, std::string_view texto, const Fonte& f, bool desenhar) {
  if (texto.empty()) return 0;
  Preparar(texto, f, r.w);
  AtualizarContexto();
  size_t resto = texto.size();
  PangoLayoutIter* it = pango_layout_get_iter(layout_);
  cairo_save(cr_);
  cairo_set_source_rgba(cr_, cor_[0], cor_[1], cor_[2], cor_[3]);
  do {
    PangoLayoutLine* linha = pango_layout_iter_get_line_readonly(it);
    PangoRectangle logico;
    pango_layout_iter_get_line_extents(it, nullptr, &logico);
    if (Mm(logico.y + logico.height) > r.h + kFolga) {
      resto = static_cast<size_t>(linha->start_index);
      break;
    }
    if (desenhar) {
      cairo_move_to(cr_, r.x + Mm(logico.x), r.y + Mm(pango_layout_iter_get_baseline(it)));
      pango_cairo_show_layout_line(cr_, linha);
    }
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  cairo_restore(cr_);
  return resto;
}

}  // namespace zeb::danfe
