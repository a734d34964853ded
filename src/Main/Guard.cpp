/*
 * Runs a callable and turns any exception it throws into a "LOAD FAILED" message on standard
 * error, returning false instead of letting it escape.
 */
#include "Main/Guard.hpp"

#include "ostrel/Text.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include <exception>
#include <iostream>

namespace tarvel {

bool RunGuarded(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        // The text may name a downloaded file: it keeps to its line.
        std::cerr << "LOAD FAILED! " << std::endl << ostrel::OneLineText(e.what()) << std::endl;
    } catch (const boost::exception& e) {
        // An exception derived from both std::exception and boost::exception is caught by the
        // handler above, so this one sees only Boost-only exceptions.
        std::cerr << "LOAD FAILED!! " << std::endl << boost::diagnostic_information(e);
    } catch (...) {
        std::cerr << "LOAD FAILED!!! " << std::endl << boost::current_exception_diagnostic_information();
    }
    return false;
}

}  // namespace tarvel
