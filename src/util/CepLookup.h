// TCepLookup: the address lookup for a Brazilian postal code (CEP), speaking the República
// Virtual web service. Its host is the setting `Cep` of section `Consultas` of the executable's
// own INI (default cep.republicavirtual.com.br); the request is
//   GET http://<host>/web_cep.php?cep=<8 digits>&formato=query_string
// whose answer is a form-encoded line: resultado (1 full address, 2 a postal code for a whole
// town, anything else none), resultado_txt, uf, cidade, bairro, tipo_logradouro, logradouro.
#pragma once

#include <vector>

#include "core/String.h"

enum class TCepWebService { wsNone, wsRepublicaVirtual };

struct TEndereco {
  String CEP;  // 00000-000
  String Tipo_Logradouro, Logradouro, Complemento, Bairro, Municipio, UF;
  String IBGE_Municipio;  // the service does not tell it: empty
  String IBGE_UF;         // the state's IBGE code, from UF
};

class TCepLookup {
 public:
  TCepWebService WebService = TCepWebService::wsNone;
  String ProxyHost, ProxyPort, ProxyUser, ProxyPass;  // no proxy when ProxyHost is empty

  // One entry per address found.
  std::vector<TEndereco> Enderecos;

  // Clears Enderecos and looks `cep` up (its mask "-", "." and blanks removed; 8 digits remain).
  // Answers the number of addresses found. Throws Exception when no web service is chosen, the
  // postal code is malformed, the request fails or the answer is not the service's.
  int BuscarPorCEP(const String& cep);
};

// The IBGE code of a state ("SP" -> "35"); empty for an unknown abbreviation.
String CodigoIbgeUF(StringView uf);
