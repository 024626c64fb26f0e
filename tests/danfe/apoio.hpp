/*
 * Gives the DANFE tests shell-level helpers and generated test images. Executar runs a command
 * through popen with stderr discarded and returns its stdout, and the PDF readers build pdftotext,
 * pdftoppm, zbarimg and pdfinfo command lines on top of it, wrapping each path in single quotes.
 * The two image writers draw small logos with cairo (PNG) and libjpeg (JPEG), so logos and
 * watermarks can be made on the fly instead of being kept as fixtures. The bar-code reader leaves
 * PNG files in the given folder, so callers pass a temporary folder.
 */
#pragma once
// Helpers of the DANFE tests: test images and the poppler/zbar tools.
#include <cairo.h>
#include <jpeglib.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace teste {

inline std::string Executar(const std::string& comando) {
  std::string saida;
  // stderr is dropped so tool chatter never mixes into the text being searched; popen failure
  // throws, but the status from pclose is ignored, so a failing tool yields empty or partial
  // output rather than an error.
  FILE* p = popen((comando + " 2>/dev/null").c_str(), "r");
  if (!p) throw std::runtime_error("popen: " + comando);
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) saida.append(buf.data(), n);
  pclose(p);
  return saida;
}

inline std::string TextoDoPdf(const std::string& pdf) { return Executar("pdftotext '" + pdf + "' -"); }

inline std::string TextoDaPagina(const std::string& pdf, int pagina) {
  return Executar("pdftotext -f " + std::to_string(pagina) + " -l " + std::to_string(pagina) + " '" + pdf +
                  "' -");
}

// The bar code zbarimg reads from page 1 at 300 dpi: first from the top of the page,
// where the key block is (quicker), then from the whole page.
inline std::string CodigoDeBarrasDaPagina(const std::string& pdf, const std::string& pasta) {
  const std::string png = pasta + "/pagina300";
  // 3508 px covers the full width of even a landscape A4 page (297 mm at 300 dpi), and -H 1000
  // keeps only the top strip; the "c" suffix keeps this crop apart from the full-page image.
  Executar("pdftoppm -r 300 -f 1 -l 1 -png -singlefile -x 0 -y 0 -W 3508 -H 1000 '" + pdf + "' '" + png + "c'");
  std::string lido = Executar("zbarimg -q --raw '" + png + "c.png'");
  // Any digit in the output counts as a read; only when the crop yields none is the whole page
  // rendered and scanned again.
  if (lido.find_first_of("0123456789") == std::string::npos) {
    Executar("pdftoppm -r 300 -f 1 -l 1 -png -singlefile '" + pdf + "' '" + png + "'");
    lido = Executar("zbarimg -q --raw '" + png + ".png'");
  }
  while (!lido.empty() && (lido.back() == '\n' || lido.back() == '\r')) lido.pop_back();
  return lido;
}

inline int Paginas(const std::string& pdf) {
  std::string info = Executar("pdfinfo '" + pdf + "'");
  auto p = info.find("Pages:");
  // 6 is the length of "Pages:", and stoi skips the blanks after it; output without that line
  // gives 0 pages.
  return p == std::string::npos ? 0 : std::stoi(info.substr(p + 6));
}

// A wide test logo: coloured bands and a frame.
inline void GravarPng(const std::string& arquivo, int w = 400, int h = 150) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 0.8, 0.1);
  cairo_rectangle(cr, w * 0.1, h * 0.3, w * 0.8, h * 0.4);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, arquivo.c_str());
  cairo_surface_destroy(s);
}

inline void GravarJpeg(const std::string& arquivo, int w = 400, int h = 150) {
  FILE* f = std::fopen(arquivo.c_str(), "wb");
  if (!f) throw std::runtime_error("não abriu " + arquivo);
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  // One RGB row of w pixels, three bytes each, reused for every scanline.
  std::vector<unsigned char> linha(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) {
      // Red ramps across the width and green down the height; for w = 400, x = 200 gives
      // 200*255/400 = 127.
      linha[x * 3] = static_cast<unsigned char>(x * 255 / w);
      linha[x * 3 + 1] = static_cast<unsigned char>(c.next_scanline * 255 / h);
      linha[x * 3 + 2] = 120;
    }
    JSAMPROW p = linha.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

}  // namespace teste
