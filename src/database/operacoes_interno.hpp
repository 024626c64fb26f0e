#pragma once
// What the operation files of this folder share: refusing unquoted values that are not
// numbers, cutting texts to a column's size and reporting a failed statement.
#include <stdexcept>
#include <string>
#include <string_view>

#include "database/banco.hpp"

namespace zeb::bd::interno {

// A value refused before it could reach the database.
struct ValorRecusado : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws ValorRecusado unless `valor` is digits (with a leading sign when `comSinal`).
void ExigirNumero(std::string_view campo, const std::string& valor, bool comSinal = false);

// First n characters of a UTF-8 text (never half a character).
std::string CortarCaracteres(const std::string& s, size_t n);

// Failed statement: inconsistency, history, and prefixo + sql + separador + mensagem in arqLog.
void RelatarFalha(Banco& bd, const std::string& arqLog, const std::string& usuario, const std::string& numord,
                  const std::string& mensagem, const std::string& sql, const std::string& codigo,
                  const std::string& prefixo, const char* separador = ".Erro: ");

}  // namespace zeb::bd::interno
