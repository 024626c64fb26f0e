/*
 * Splits an NF-e command line into object, method and parameters, and builds the quoted parameter
 * form that the splitter reads back. SetComando checks the object, turns a "Campo := valor"
 * assignment into a SetCampo call, and reads quoted parameters through doubled quotes.
 */
#include "command/nfe_cmd.hpp"

#include "base/texto.hpp"

namespace zeb::cmd {
namespace {

// Turns each doubled quote into one, in quoted and unquoted parameters alike.
std::string TrocarAspasDuplas(std::string s) { return SubstituirTodos(std::move(s), "\"\"", "\""); }

// First character after position i that is not a blank or control character; 0 at the end.
char ProximoVisivel(const std::string& s, size_t i) {
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) > ' ') return s[i];
  return 0;
}

}  // namespace

// Clears every field first, so a throw leaves only what was parsed before it. Example:
// NFE.Enviar("a,b","c""d") gives the method enviar and the parameters a,b and c"d.
void TNFeCmd::SetComando(const std::string& t) {
  fsMetodo.clear();
  fsObjeto.clear();
  fsResposta.clear();
  fsParams.clear();
  fsComando = t;

  size_t ponto = t.find('.');
  if (ponto == std::string::npos) throw std::runtime_error("Objeto nao definido");
  fsObjeto = Maiusculas(Trim(t.substr(0, ponto)));
  if (fsObjeto != "NFE")
    throw std::runtime_error("Objeto inválido: " + fsObjeto + "\r\n Permitidos: \"NFE\"");

  std::string s = t.substr(ponto + 1);
  size_t p = s.find('(');
  if (p == std::string::npos) {
    size_t q = s.find(":=");
    if (q != std::string::npos) {
      s = "Set" + Trim(s.substr(0, q)) + "(" + Trim(s.substr(q + 2)) + ")";
      p = s.find('(');
    } else {
      p = s.size();
    }
  }
  fsMetodo = Minusculas(Trim(s.substr(0, p)));
  if (fsMetodo.empty()) throw std::runtime_error("Metodo não informado");
  s = p < s.size() ? s.substr(p + 1) : std::string();

  // An unquoted parameter ends at the next comma, or at a closing parenthesis when no comma is
  // left, and it keeps its blanks. A quote after that end belongs to a later parameter.
  while (!s.empty()) {
    size_t q = s.find('"');
    size_t c = s.find(',');
    if (c == std::string::npos) c = s.find(')');
    if (c == std::string::npos) c = s.size();
    std::string param;
    if (q == std::string::npos || q > c) {
      param = s.substr(0, c);
    } else {
      size_t e = q;
      char ahead = ' ';
      // A quote closes the value only when the next visible character is a comma, a closing
      // parenthesis or the end of the text.
      while (ahead != ',' && ahead != ')' && ahead != 0) {
        if (ahead == '"') ++e;  // second quote of a doubled pair
        size_t prox = s.find('"', e + 1);
        if (prox == std::string::npos) throw std::runtime_error("Parametro Inválido. String não terminada");
        e = prox;
        ahead = ProximoVisivel(s, e + 1);
      }
      param = s.substr(q + 1, e - q - 1);
      c = s.find(',', e + 1);
      if (c == std::string::npos) c = s.size();
    }
    fsParams.push_back(TrocarAspasDuplas(param));
    s = c < s.size() ? s.substr(c + 1) : std::string();
  }
}

// Example: a"b becomes "a""b", which SetComando reads back as a"b.
std::string ParametroCitado(std::string_view valor) {
  return "\"" + SubstituirTodos(std::string(valor), "\"", "\"\"") + "\"";
}

}  // namespace zeb::cmd
