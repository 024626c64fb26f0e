/*
 * Sets up libxml2 for text from outside and parses it within bounds. InicializarLibXml installs a
 * loader that refuses every external entity. VerificarLimitesXml makes one cheap pass over the raw
 * text, checking size, depth, element and attribute counts and text lengths, before LerXmlSeguro
 * hands it to the parser. LerRespostaXml wraps that for server answers, turning errors into an
 * empty tree. A thread-local slot lets one step hand a parsed tree to the next for the same text.
 */
#include "nfe/xml/xml_seguro.hpp"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/texto.hpp"

namespace zeb::nfe {
namespace {

// Every URL gets no input, so no external entity or DTD is loaded through this loader.
xmlParserInputPtr SemEntidadesExternas(const char* url, const char*, xmlParserCtxtPtr) {
  (void)url;
  return nullptr;  // nothing outside the document is ever loaded
}

}  // namespace

// It must run before the first parse: libxml2 is initialised once and the loader replaced once for
// the whole process.
void InicializarLibXml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(SemEntidadesExternas);
  });
}

namespace {

std::string MaiorQueOLimite(size_t limite) {
  return "XML maior que o limite de " + std::to_string(limite) + " bytes";
}

bool Comeca(std::string_view t, size_t i, std::string_view prefixo) { return t.substr(i, prefixo.size()) == prefixo; }

// The characters that matter inside a start tag.
constexpr auto kMarcaDeTag = [] {
  std::array<bool, 256> m{};
  for (unsigned char c : {'"', '\'', '=', '<', '>'}) m[c] = true;
  return m;
}();

}  // namespace

// The pass counts markup without checking well-formedness. Text between tags accumulates in
// `corrido` and is reset after each tag, comment or processing instruction, but not after CDATA.
// An unterminated comment, CDATA or instruction makes `ate` return the text's size, which ends the
// loop.
void VerificarLimitesXml(std::string_view t, const LimitesXml& lim) {
  if (t.size() > lim.tamanho) throw ErroXml(MaiorQueOLimite(lim.tamanho));
  const auto texto = [&](size_t n) {
    if (n > lim.texto)
      throw ErroXml("XML com um texto de mais de " + std::to_string(lim.texto) + " bytes num só elemento ou atributo");
  };
  const auto ate = [&](size_t de, std::string_view fim) {
    size_t f = t.find(fim, de);
    return f == std::string_view::npos ? t.size() : f;
  };
  // Texts and attribute values are skipped with memchr: this runs before every parse,
  // the signer's included, so it must cost little beside the parser.
  const auto achar = [&](size_t de, char c) {
    // Returns t.size() when `c` does not occur, so callers treat "not found" as "runs to the end".
    const void* p = de < t.size() ? std::memchr(t.data() + de, c, t.size() - de) : nullptr;
    return p ? static_cast<size_t>(static_cast<const char*>(p) - t.data()) : t.size();
  };
  size_t profundidade = 0, elementos = 0, corrido = 0;
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '<') {
      const size_t f = achar(i, '<');
      corrido += f - i;
      texto(corrido);
      i = f;
      continue;
    }
    const char depois = i + 1 < t.size() ? t[i + 1] : '\0';
    if (depois == '!' && Comeca(t, i, "<!--")) {
      // Comments are skipped whole; their length is not checked as text.
      i = ate(i + 4, "-->") + 3;
    } else if (depois == '!' && Comeca(t, i, "<![CDATA[")) {
      size_t f = ate(i + 9, "]]>");
      corrido += f - (i + 9);
      texto(corrido);
      i = f + 3;
      continue;  // a CDATA section and the text around it are one text
    } else if (depois == '!' && Comeca(t, i, "<!DOCTYPE")) {
      throw ErroXml("XML com DTD não é aceito");
    } else if (depois == '?') {
      i = ate(i + 2, "?>") + 2;
    } else if (depois == '/') {
      // A closing tag without a matching open does not underflow the depth.
      if (profundidade > 0) --profundidade;
      i = achar(i + 2, '>') + 1;
    } else {
      if (++elementos > lim.elementos)
        throw ErroXml("XML com mais de " + std::to_string(lim.elementos) + " elementos");
      size_t j = i + 1, atributos = 0;
      for (; j < t.size(); ++j) {
        while (j < t.size() && !kMarcaDeTag[static_cast<unsigned char>(t[j])]) ++j;  // names and blanks
        if (j == t.size()) break;
        const char c = t[j];
        if (c == '"' || c == '\'') {
          const size_t fecha = achar(j + 1, c);
          texto(fecha - (j + 1));
          if (fecha == t.size()) {
            j = fecha;
            break;
          }
          j = fecha;
        } else if (c == '=') {
          if (++atributos > lim.atributos)
            throw ErroXml("XML com mais de " + std::to_string(lim.atributos) + " atributos num elemento");
        } else if (c == '>' || c == '<') {
          break;
        }
      }
      // The check is made before the increment. With the default limit of 64, the 64th nested
      // element passes and the 65th throws.
      if (profundidade + 1 > lim.profundidade)
        throw ErroXml("XML com mais de " + std::to_string(lim.profundidade) + " níveis de elementos");
      // A tag ending in "/>" is empty and opens no level.
      if (j < t.size() && t[j] == '>' && t[j - 1] != '/') ++profundidade;
      // A '<' met inside a tag starts the next pass at that '<' instead of skipping it.
      i = j < t.size() && t[j] == '<' ? j : j + 1;
    }
    corrido = 0;
  }
}

// The size is read from the file system first, so an oversized file is refused without reading its
// contents.
std::string LerArquivoXml(const std::string& caminho, size_t limite) {
  std::error_code ec;
  const auto tamanho = std::filesystem::file_size(caminho, ec);
  if (ec) throw ErroXml("Não foi possível ler o arquivo " + caminho + ": " + MotivoDoSistema(ec));
  if (tamanho > limite) throw ErroXml("Arquivo " + caminho + ": " + MaiorQueOLimite(limite));
  std::ifstream f(caminho, std::ios::binary);
  std::string texto(static_cast<size_t>(tamanho), '\0');
  if (!f || !f.read(texto.data(), static_cast<std::streamsize>(texto.size())))
    throw ErroXml("Não foi possível ler o arquivo " + caminho);
  return texto;
}

// The limit check runs on the text as given, BOM included. Errors are silenced on the context
// (NOERROR, NOWARNING), and the message is taken from the context's last error before the context
// is freed.
DocXml LerXmlSeguro(std::string_view texto, size_t limite) {
  InicializarLibXml();
  LimitesXml limites;
  limites.tamanho = limite;
  VerificarLimitesXml(texto, limites);
  if (texto.size() >= 3 && static_cast<unsigned char>(texto[0]) == 0xEF &&
      static_cast<unsigned char>(texto[1]) == 0xBB && static_cast<unsigned char>(texto[2]) == 0xBF)
    texto.remove_prefix(3);
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw ErroXml("Sem memória para ler o XML");
  // No NOENT (entities stay unexpanded), no DTDLOAD/DTDATTR, no network.
  // COMPACT keeps short texts inside their nodes: fewer allocations, same tree.
  const int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, texto.data(), static_cast<int>(texto.size()), nullptr, "UTF-8", opcoes);
  std::string erro;
  if (!doc) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    erro = e && e->message ? e->message : "XML inválido";
    while (!erro.empty() && (erro.back() == '\n' || erro.back() == '\r')) erro.pop_back();
  }
  xmlFreeParserCtxt(ctxt);
  if (!doc) throw ErroXml(erro);
  // A document that declared a DTD in a form the pre-scan missed is freed and refused here.
  if (doc->intSubset || doc->extSubset) {
    xmlFreeDoc(doc);
    throw ErroXml("XML com DTD não é aceito");
  }
  return DocXml(doc);
}

// `raiz` must point to writable storage; it is set to null first, so it stays null on every
// failure path.
DocXml LerRespostaXml(std::string_view texto, xmlNode** raiz) {
  *raiz = nullptr;
  DocXml doc;
  try {
    // An answer that is not UTF-8 (a front end answering in ISO-8859-1, whatever it declares)
    // is read as Windows-1252, as its letters are, instead of failing as unreadable.
    if (!Utf8Valido(texto))
      doc = LerXmlSeguro(TextoUtf8(texto));
    else
      doc = LerXmlSeguro(texto);
  } catch (const ErroXml&) {
    return {};
  }
  *raiz = xmlDocGetRootElement(doc.get());
  return doc;
}

// Thread-local, so a tree left by one thread is never taken by another.
TArvoreEntregue& ArvoreEntregue() {
  thread_local TArvoreEntregue a;
  return a;
}

// Hands over at most once: moving the document out leaves the slot empty, and a second call for
// the same text returns null. The text must match byte for byte.
DocXml TomarArvoreEntregue(std::string_view texto) {
  auto& a = ArvoreEntregue();
  if (!a.doc || a.texto != texto) return nullptr;
  return std::move(a.doc);
}

}  // namespace zeb::nfe
