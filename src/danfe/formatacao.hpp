#pragma once
// Brazilian print forms of the values shown on the DANFE.
#include <string>

#include "nfe/modelo/data_hora.hpp"
#include "nfe/modelo/fixed4.hpp"

namespace zeb::danfe {

// "1.234,56": thousands with ".", decimals with ",".
std::string FormatarValor(nfe::Fixed4 v, int casas = 2);
std::string FormatarValor(double v, int casas = 2);
// 12345678000195 -> 12.345.678/0001-95; 11 digits -> 123.456.789-01; other texts unchanged.
std::string FormatarCNPJCPF(const std::string& texto);
std::string FormatarCEP(int cep);                  // 01310100 -> 01310-100; 0 -> ""
std::string FormatarFone(const std::string& fone); // (11)3456-7890 / (11)93456-7890
std::string FormatarData(const nfe::DataHora& d);  // DD/MM/YYYY, "" when not set
std::string FormatarHora(const nfe::DataHora& d);  // hh:nn:ss
std::string FormatarDataHora(const nfe::DataHora& d);
std::string FormatarNumeroNota(int nNF);          // 000.000.123
std::string FormatarChave(const std::string& chave);  // groups of four digits

}  // namespace zeb::danfe
