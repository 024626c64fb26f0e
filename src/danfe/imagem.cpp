/*
 * Loads a JPEG or PNG file into a cairo image surface and paints it scaled into a box. Carregar
 * tells the formats apart by their leading bytes and refuses images with a side above kLadoMaximo
 * before pixels are allocated. A JPEG also keeps its original file bytes attached to the decoded
 * bitmap as mime data. The surface is held by a shared_ptr whose deleter destroys it, and Desenhar
 * centres it in the box with its aspect ratio kept.
 */
#include "danfe/imagem.hpp"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace zeb::danfe {

namespace {

// pub must stay first: libjpeg holds a pointer to it, and SairJpeg casts that pointer back to the
// whole struct to reach salto and mensagem.
struct ErroJpeg {
  jpeg_error_mgr pub;
  jmp_buf salto;
  char mensagem[JMSG_LENGTH_MAX];
};

// Installed as error_exit, which libjpeg calls on a fatal error; the message is saved and control
// jumps back into DecodificarJpeg rather than returning to the decoder.
void SairJpeg(j_common_ptr info) {
  auto* erro = reinterpret_cast<ErroJpeg*>(info->err);
  (*info->err->format_message)(info, erro->mensagem);
  longjmp(erro->salto, 1);
}

// Far above any logo or watermark; a bitmap beyond it would take gigabytes, and cairo
// refuses sides above 32767.
constexpr unsigned kLadoMaximo = 8000;

std::string MedidaExcessiva(unsigned w, unsigned h) {
  if (w <= kLadoMaximo && h <= kLadoMaximo) return "";
  return std::to_string(w) + " x " + std::to_string(h) + " pixels; o máximo é " + std::to_string(kLadoMaximo) +
         " de cada lado";
}

void SemMensagemJpeg(j_common_ptr) {}  // warnings of a damaged file are not for stderr

std::shared_ptr<cairo_surface_t> Envolver(cairo_surface_t* s) {
  return std::shared_ptr<cairo_surface_t>(s, cairo_surface_destroy);
}

// Plain C state only between setjmp and the decoder calls, so longjmp skips no destructor.
cairo_surface_t* DecodificarJpeg(const unsigned char* dados, size_t tamanho, std::string& erroTexto) {
  jpeg_decompress_struct info;
  ErroJpeg erro;
  info.err = jpeg_std_error(&erro.pub);
  erro.pub.error_exit = SairJpeg;
  erro.pub.output_message = SemMensagemJpeg;
  // volatile because it changes between setjmp and a possible longjmp; otherwise its value in the
  // error branch would be indeterminate.
  cairo_surface_t* volatile sup = nullptr;
  if (setjmp(erro.salto)) {
    erroTexto = erro.mensagem;
    jpeg_destroy_decompress(&info);
    if (sup) cairo_surface_destroy(sup);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, dados, static_cast<unsigned long>(tamanho));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;  // grey and CMYK/YCCK come out as RGB
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) info.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&info);
  const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
  const int comps = info.output_components;
  // The size is known once decompression starts, so an oversized image is refused before any pixel
  // buffer exists.
  erroTexto = MedidaExcessiva(info.output_width, info.output_height);
  if (!erroTexto.empty()) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  sup = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(sup) != CAIRO_STATUS_SUCCESS) {
    erroTexto = cairo_status_to_string(cairo_surface_status(sup));
    cairo_surface_destroy(sup);
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  unsigned char* destino = cairo_image_surface_get_data(sup);
  const int passo = cairo_image_surface_get_stride(sup);
  // The row buffer lives in libjpeg's image pool, which jpeg_destroy_decompress frees on both the
  // normal and the longjmp path.
  JSAMPARRAY linha = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(w * comps), 1);
  // cairo needs a flush before its pixel data is written directly, and mark_dirty afterwards.
  cairo_surface_flush(sup);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, linha, 1);
    // Rows start every passo bytes, which cairo may make wider than w * 4.
    auto* px = reinterpret_cast<uint32_t*>(destino + y * passo);
    const unsigned char* o = linha[0];
    for (int x = 0; x < w; ++x, o += comps) {
      unsigned r, g, b;
      if (comps == 4) {  // Adobe CMYK JPEGs are stored inverted
        unsigned k = o[3];
        // Worked: o = {255, 0, 255, 128} gives r = 128, g = 0, b = 128.
        r = o[0] * k / 255;
        g = o[1] * k / 255;
        b = o[2] * k / 255;
      } else if (comps == 3) {
        r = o[0], g = o[1], b = o[2];
      } else {
        r = g = b = o[0];
      }
      // RGB24 keeps each pixel in a 32-bit word with red in bits 16 to 23; the top byte is unused.
      px[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(sup);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return sup;
}

struct LeitorPng {
  const std::vector<unsigned char>* dados;
  size_t pos = 0;
};

cairo_status_t LerPng(void* p, unsigned char* destino, unsigned int n) {
  auto* l = static_cast<LeitorPng*>(p);
  // A request past the end fails the read, which leaves an error status on the surface that
  // Carregar checks.
  if (l->pos + n > l->dados->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(destino, l->dados->data() + l->pos, n);
  l->pos += n;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Imagem Imagem::Carregar(const std::string& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  if (!in) throw std::runtime_error("Imagem não encontrada: " + arquivo);
  // The whole file is read into memory.
  std::vector<unsigned char> dados((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Imagem img;
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (dados.size() > 3 && dados[0] == 0xFF && dados[1] == 0xD8 && dados[2] == 0xFF) {
    std::string erro;
    cairo_surface_t* s = DecodificarJpeg(dados.data(), dados.size(), erro);
    if (!s) throw std::runtime_error("Imagem JPEG inválida: " + arquivo + " (" + erro + ")");
    // The PDF gets the original JPEG bytes, not a re-encoded bitmap.
    auto* copia = static_cast<unsigned char*>(std::malloc(dados.size()));
    std::memcpy(copia, dados.data(), dados.size());
    cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, copia, dados.size(), std::free, copia);
    img.superficie_ = Envolver(s);
  } else if (dados.size() > 8 && std::equal(std::begin(kPng), std::end(kPng), dados.begin())) {
    // The size from the header (IHDR), before any pixel is decoded.
    if (dados.size() >= 24) {
      // Width and height are big-endian at bytes 16 and 20, after 8 bytes of signature, 4 of chunk
      // length and 4 of chunk type. Files under 24 bytes skip this check.
      auto lado = [&](size_t i) {
        return (unsigned{dados[i]} << 24) | (unsigned{dados[i + 1]} << 16) | (unsigned{dados[i + 2]} << 8) | dados[i + 3];
      };
      if (const std::string m = MedidaExcessiva(lado(16), lado(20)); !m.empty())
        throw std::runtime_error("Imagem PNG grande demais: " + arquivo + " (" + m + ")");
    }
    LeitorPng leitor{&dados};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(LerPng, &leitor);
    // On failure cairo returns an error surface, not null, and that surface must still be
    // destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      throw std::runtime_error("Imagem PNG inválida: " + arquivo);
    }
    img.superficie_ = Envolver(s);
  } else {
    throw std::runtime_error("Formato de imagem não suportado (use JPEG ou PNG): " + arquivo);
  }
  return img;
}

int Imagem::Largura() const { return superficie_ ? cairo_image_surface_get_width(superficie_.get()) : 0; }
int Imagem::Altura() const { return superficie_ ? cairo_image_surface_get_height(superficie_.get()) : 0; }

void Imagem::Desenhar(cairo_t* cr, const Retangulo& r, double alpha) const {
  if (Vazia() || Largura() == 0 || Altura() == 0 || r.w <= 0 || r.h <= 0) return;
  // One scale for both sides keeps the aspect ratio: a 400 x 100 image in a 40 x 20 box gets
  // min(0.1, 0.2) = 0.1, is drawn 40 x 10 and is moved down 5 to centre it.
  const double escala = std::min(r.w / Largura(), r.h / Altura());
  const double w = Largura() * escala, h = Altura() * escala;
  cairo_save(cr);
  cairo_translate(cr, r.x + (r.w - w) / 2, r.y + (r.h - h) / 2);
  cairo_scale(cr, escala, escala);
  cairo_set_source_surface(cr, superficie_.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // An alpha below 1 paints the image translucent.
  if (alpha < 1.0)
    cairo_paint_with_alpha(cr, alpha);
  else
    cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace zeb::danfe
