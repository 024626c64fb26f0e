#pragma once
// Runs one statement on the open connection: named ":name" parameters, the first row
// of a query read by column name whatever the engine's case, affected-row counts.
// Errors are std::exception with the engine's message; callers report them.
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace zeb::bd {

class Banco;

struct Parametro {
  std::string nome;  // without the ':'
  std::variant<std::string, int, std::tm, std::monostate> valor;  // monostate: NULL
};
using Parametros = std::vector<Parametro>;

// One row of a result, columns keyed by upper-case name.
class Linha {
 public:
  using Valor = std::variant<std::monostate, std::string, long long, double, std::tm>;
  void Definir(const std::string& coluna, Valor v);
  bool Existe(const std::string& coluna) const;
  bool Nulo(const std::string& coluna) const;
  // Null reads as empty text, 0 and "no date"; a column that is not there throws, and so
  // does a value that is not the integer asked for (naming the column).
  std::string Texto(const std::string& coluna) const;
  long long Inteiro(const std::string& coluna) const;
  // A numeric column holding what is no number (SQLite keeps whatever was written, such
  // as '12,50' or '2 unidades'): its value reads as that text, never as a number.
  void MarcarNaoNumerico(const std::string& coluna);
  bool NaoNumerico(const std::string& coluna) const;
  std::optional<std::tm> Data(const std::string& coluna) const;

 private:
  const Valor& Obter(const std::string& coluna) const;
  std::map<std::string, Valor> valores_;
  std::set<std::string> naoNumericos_;
};

class Dialeto;
// The date-time parameter :_dataOcorrencia as the dialect binds it (a date-time, or the
// text its to_date converts).
Parametro ParametroDataHora(const Dialeto& d, const std::tm& t);
// "Coluna <coluna>: '<valor>' não é um valor <tipo> válido".
std::string ValorInvalidoNaColuna(const std::string& coluna, const std::string& valor, const std::string& tipo);

// How often a query's text runs on a connection. `Repetida`: the same text again and
// again with other parameter values (a document's reads). PostgreSQL then keeps it
// prepared on the connection, parsed and planned once instead of at every run; the other
// engines run it as `Unica`.
enum class Reuso { Unica, Repetida };

// A statement that returns no rows; gives the affected-row count.
long long Executar(Banco& banco, const std::string& sql, const Parametros& parametros = {});
// Opens a query and reads its first row; nullopt when it returns none.
std::optional<Linha> PrimeiraLinha(Banco& banco, const std::string& sql, const Parametros& parametros = {},
                                   Reuso reuso = Reuso::Unica);

// Opens a query and reads every row, in order.
std::vector<Linha> TodasLinhas(Banco& banco, const std::string& sql, const Parametros& parametros = {},
                               Reuso reuso = Reuso::Unica);

// A document's numord in the text of its reads: a bound parameter ":numord" where the
// engine keeps repeated statements prepared (one text for every document), the quoted
// value elsewhere.
struct NumordNaConsulta {
  std::string texto;
  Parametros parametros;
  Reuso reuso = Reuso::Unica;
};
NumordNaConsulta NumordDaConsulta(const Banco& banco, const std::string& numord);

// The engine's text of an error, without library decorations.
std::string MensagemErro(const std::exception& e);

}  // namespace zeb::bd
