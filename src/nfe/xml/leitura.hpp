/*
 * Helpers for reading an NF-e over a libxml2 tree, plus the Leitor class that fills a TNFe from
 * it. Nome, Filho, ParaCada and PrimeiroElemento move only among the direct element children of a
 * node, and all of them accept a null parent. Conteudo and the Ler overloads turn an element's
 * text into a typed field, and they leave the field untouched when the element is absent. Leitor
 * keeps a reference to the TNFe it fills. Its public methods take the infNFe, protocol and
 * signature nodes, and each private method fills one group of the document.
 */
#pragma once
// The NF-e reader's inside, shared by the files that read each group of the document
// (leitura_*.cpp); only xml_reader.cpp and those files include it.
#include <libxml/tree.h>

#include <charconv>
#include <string>

#include "base/texto.hpp"
#include "nfe/xml/xml_reader.hpp"

namespace zeb::nfe::leitura {

using No = xmlNode*;

// Nome is safe on null, and it never matches a non-element node such as text or a comment.
inline bool Nome(No n, const char* nome) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST nome) == 0;
}

// Child elements are found by local name, whatever namespace or prefix they carry.
inline No Filho(No pai, const char* nome) {
  // Filho returns only the first matching direct child. Deeper descendants are never searched.
  if (!pai) return nullptr;
  for (No c = pai->children; c; c = c->next)
    if (Nome(c, nome)) return c;
  return nullptr;
}

template <typename F>
void ParaCada(No pai, const char* nome, F&& f) {
  if (!pai) return;
  for (No c = pai->children; c; c = c->next)
    if (Nome(c, nome)) f(c);
}

inline No PrimeiroElemento(No pai) {
  if (!pai) return nullptr;
  for (No c = pai->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

inline std::string Conteudo(No n) {
  // xmlNodeGetContent joins the text of all descendants, and the result is trimmed before it is
  // returned.
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return zeb::Trim(s);
}

inline std::string Atributo(No n, const char* nome) {
  xmlChar* v = xmlGetProp(n, BAD_CAST nome);
  // A missing attribute yields an empty string. Unlike Conteudo, the value is not trimmed.
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}
inline bool TemAtributo(No n, const char* nome) { return n && xmlHasProp(n, BAD_CAST nome) != nullptr; }

inline ErroXmlReader Invalido(No n, const std::string& conteudo) {
  // The message takes n->name, so n must not be null.
  return ErroXmlReader("Node <" + std::string(reinterpret_cast<const char*>(n->name)) + "> com conteúdo inválido. " +
                       conteudo);
}

// Field readers: each assigns only when the element exists.
inline void Ler(No pai, const char* tag, std::string& v) {
  if (No n = Filho(pai, tag)) v = Conteudo(n);
}
inline void Ler(No pai, const char* tag, int& v) {
  No n = Filho(pai, tag);
  if (!n) return;
  std::string d;
  // Any non-digit is dropped, so "1.234" becomes 1234. An empty result, or one longer than 9
  // digits, sets 0, because up to 9 digits always fits an int.
  for (char c : Conteudo(n))
    if (c >= '0' && c <= '9') d += c;
  v = 0;
  if (!d.empty() && d.size() <= 9) v = std::stoi(d);
}
inline void Ler(No pai, const char* tag, int64_t& v) {
  No n = Filho(pai, tag);
  if (!n) return;
  std::string d;
  for (char c : Conteudo(n))
    if (c >= '0' && c <= '9') d += c;
  v = 0;
  // The limit of 18 digits keeps stoll within int64_t range. Longer or empty input sets 0.
  if (!d.empty() && d.size() <= 18) v = std::stoll(d);
}
inline void Ler(No pai, const char* tag, Fixed4& v) {
  No n = Filho(pai, tag);
  if (!n) return;
  std::string s = Conteudo(n);
  // Empty text resets to the default value, while text that does not parse throws with the element
  // name.
  if (s.empty()) {
    v = Fixed4();
    return;
  }
  auto f = Fixed4::DeTexto(s);
  if (!f) throw Invalido(n, s);
  v = *f;
}
inline void Ler(No pai, const char* tag, double& v) {
  No n = Filho(pai, tag);
  if (!n) return;
  std::string s = Conteudo(n);
  if (s.empty()) {
    v = 0;
    return;
  }
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  // The whole text must be consumed. "1,5" parses only "1" and stops at the comma, so it throws.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw Invalido(n, s);
  v = d;
}
inline void Ler(No pai, const char* tag, DataHora& v) {
  No n = Filho(pai, tag);
  if (!n) return;
  std::string s = Conteudo(n);
  // Empty text and years starting with "0000" both reset to an empty DataHora instead of throwing.
  if (s.empty() || s.rfind("0000", 0) == 0) {
    v = DataHora();
    return;
  }
  auto d = DataHora::LerISO(s);
  if (!d) throw Invalido(n, s);
  v = *d;
}
template <typename E>
void LerEnum(No pai, const char* tag, E& v) {
  if (No n = Filho(pai, tag)) v = StrToLeniente<E>(Conteudo(n));
}
// CNPJ or CPF child into one text, and which of the two it was.
inline void LerCNPJCPF(No pai, std::string& v, TTagCNPJCPF* tag = nullptr) {
  // CNPJ is checked before CPF. When neither exists, both v and tag are left unchanged.
  if (No n = Filho(pai, "CNPJ")) {
    v = Conteudo(n);
    if (tag) *tag = TTagCNPJCPF::tcCNPJ;
  } else if (No c = Filho(pai, "CPF")) {
    v = Conteudo(c);
    if (tag) *tag = TTagCNPJCPF::tcCPF;
  }
}

class Leitor {
 public:
  explicit Leitor(TNFe& n) : n_(n) {}
  void InfNFe(No inf);
  void Protocolo(No prot);
  void Assinatura(No sig);

 private:
  // The TNFe is held by reference and must outlive this Leitor.
  TNFe& n_;
  void Ide(No e);
  void Endereco(No e, TEndereco& d);
  void Emit(No e);
  void Avulsa(No e);
  void Dest(No e);
  void Local(No e, TLocal& l);
  void Det(No e);
  void Prod(No e, TProd& p);
  void Imposto(No e, TDetCollectionItem& d);
  void ICMS(No e, TICMS& i);
  void IBSCBS(No e, TIBSCBS& g);
  void Total(No e);
  void Transp(No e);
  void Cobr(No e);
  void Pag(No e);
  void InfAdic(No e);
  void Cana(No e);
  void Agro(No e);
};

}  // namespace zeb::nfe::leitura
