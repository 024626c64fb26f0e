#pragma once
// One NF-e operation as a line of text, "NFE.metodo(param,...)", split when assigned,
// and the result text the dispatcher writes back.
#include <stdexcept>
#include <string>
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

// A parameter written so that the parser gives it back exactly: in double quotes, inner
// quotes doubled. Values from outside (addresses, file names) enter commands this way, so
// a comma or a parenthesis in them cannot add or change parameters.
std::string ParametroComando(const std::string& valor);

}  // namespace zeb::cmd
