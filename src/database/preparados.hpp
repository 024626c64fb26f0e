#pragma once
// The statements a connection keeps prepared (see Reuso in comando.hpp), each with the
// values it is bound to and the row it reads into, by text and parameter kinds.
#include <soci/soci.h>

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "database/banco.hpp"
#include "database/comando.hpp"

namespace zeb::bd {

// What the bound values point to, kept alive as long as the statement.
struct Vinculos {
  std::deque<Parametro> guarda;
  std::deque<soci::indicator> indicadores;
  std::deque<std::string> vazios;
};

struct ComandoPreparado {
  explicit ComandoPreparado(soci::session& s) : st(s) {}
  // Leaves the server's statement to its connection: SOCI would otherwise deallocate it
  // from this destructor, on a connection that may be gone.
  ~ComandoPreparado();
  ComandoPreparado(const ComandoPreparado&) = delete;
  ComandoPreparado& operator=(const ComandoPreparado&) = delete;

  // In this order, so that the statement goes first.
  Vinculos vinculos;
  soci::row linha;
  soci::statement st;
};

struct Banco::Preparados {
  std::map<std::string, std::unique_ptr<ComandoPreparado>> porChave;
};

}  // namespace zeb::bd
