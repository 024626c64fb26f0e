#pragma once
// One NF-e operation as a line of text, "NFE.metodo(param,...)", split when assigned,
// and the result text the dispatcher writes back.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zeb::cmd {

class TNFeCmd {
 public:
  const std::string& Comando() const { return fsComando; }
  // Parses the text; throws std::runtime_error with the parser's messages.
  void SetComando(const std::string& texto);
  const std::string& Objeto() const { return fsObjeto; }
  const std::string& Metodo() const { return fsMetodo; }
  const std::string& Resposta() const { return fsResposta; }
  void SetResposta(std::string r) { fsResposta = std::move(r); }
  // Zero-based; past the end yields the empty string.
  std::string Params(size_t indice) const { return indice < fsParams.size() ? fsParams[indice] : std::string(); }
  const std::vector<std::string>& ListaParams() const { return fsParams; }

 private:
  std::vector<std::string> fsParams;
  std::string fsComando;
  std::string fsObjeto;
  std::string fsMetodo;
  std::string fsResposta;
};

// A value as exactly one parameter, whatever it holds: in double quotes, inner quotes
// doubled (the parser's quoted form). Values read from the ERP tables enter command
// lines this way, so no comma, quote or parenthesis in them can shift the parameters
// that follow.
std::string ParametroCitado(std::string_view valor);

}  // namespace zeb::cmd
