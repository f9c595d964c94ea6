#pragma once
// The client of the maker's REST services. For now only its platform description: the tail of
// the User-Agent header, which the engine bridge also hands to the KELD sign-in request.
#include <string>

class RestApiClient
{
public:
    // "<product type> <product version> <CPU architecture>" as Qt reports them, for example
    // "debian 12 x86_64"; needs no object.
    static std::string getUserAgent();
};
