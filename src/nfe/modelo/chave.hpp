#pragma once
// The 44-digit access key of an NF-e and its numeric code cNF.
#include <string>

#include "nfe/modelo/data_hora.hpp"

namespace zeb::nfe {

// cUF(2) AAMM(4) CNPJ/CPF(14) mod(2) serie(3) nNF(9) tpEmis(1) cNF(8) cDV(1). Each part is
// left-padded with zeros; a longer value is cut to its leftmost characters. A cNF of 0
// or less is replaced by a random code (GerarCodigoNumerico).
std::string ComporChaveAcesso(int cUF, const DataHora& dEmi, const std::string& cnpjCpf, int modelo, int serie,
                              int nNF, int tpEmisCodigo, int cNF);

// Check digit (modulo 11, weights 2..9 from the right) of a string of digits.
int DigitoVerificador(const std::string& digitos);

// Random cNF in 0..99999998 that differs from nNF and from the forbidden sequences.
int GerarCodigoNumerico(int nNF);
bool CodigoNumericoProibido(int cNF, int nNF);

// Key parts read back: cNF is characters 36 to 43, the check digit the last one.
int CNFDaChave(const std::string& chave);
int CDVDaChave(const std::string& chave);

// True for 44 digits whose last one is the check digit of the other 43.
bool ChaveValida(const std::string& chave);
// True for 44 digits, check digit aside: what a key read from the ERP must be before it
// names a file.
bool ChaveComFormato(const std::string& chave);

// Check digits of a CNPJ (14 digits) and of a CPF (11 digits); all-equal numbers fail.
bool CnpjValido(const std::string& cnpj);
bool CpfValido(const std::string& cpf);

}  // namespace zeb::nfe
