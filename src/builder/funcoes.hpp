#pragma once
// Helpers of the NF-e construction that other paths share: the numeric code of the key,
// state and municipality codes, text normalization, and the DANFE logo of the last
// document built.
#include <string>
#include <string_view>

namespace zeb::builder {

// The key's numeric code derived from the invoice number (weights 2..10, modulo 11,
// nine rounds); 0 lets the key composition draw a random one.
int CalcularCodigoNumerico(long long nNF);

// IBGE code of a state abbreviation ("SP" → 35); 0 for anything else (exact case).
int CodigoUF(std::string_view uf);

// "MunIBGE/MunIBGE-UF<code>.txt" of the instance folder `pastaBase`.
std::string ArquivoMunicipios(const std::string& pastaBase, std::string_view uf);
// The code of the first line of the state's file that contains the name (upper case,
// accents removed, both sides); 0 when the file or the line is missing. Each line starts
// with the seven-digit code; the file may be UTF-8 or Windows-1252.
int BuscarMunicipioIBGE(const std::string& pastaBase, std::string_view nome, std::string_view uf);
// Upper case, accented Latin letters as their base letter, everything outside printable
// ASCII (but BS, LF and CR) as a blank. Input UTF-8.
std::string SemAcentoMaiusculo(std::string_view texto);

// Accented letters to their base letter, "/" to "_", "," to a blank, then each pair of
// blanks to one (a single pass, so three become two).
std::string NormalizarTexto(std::string_view texto);

// The 27 MunIBGE files from a list "codigo<TAB>nome<TAB>uf" (UTF-8, header line
// allowed); each file has one "CCCCCCC Nome" line per municipality in Windows-1252,
// CR LF, in the list's order. Returns the number of lines written; throws on a bad line.
int GravarArquivosMunicipios(const std::string& arquivoTsv, const std::string& pastaMunIBGE);

}  // namespace zeb::builder
