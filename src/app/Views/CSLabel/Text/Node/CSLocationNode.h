/*
 * Holds a shared location as separate fields, which the markup parser fills one by one from
 * attributes. No setter derives a field from another or checks them against each other.
 */
#pragma once

#include "app/Views/CSLabel/Text/Node/CSElement.h"

// "position": a shared location. `URL` is "Location,<longitude>,<latitude>,<address>",
// `formatLocation` the address shown, `type` 1 the sender's own position or 2 a chosen place.
class CSLocationNode : public CSElement, public CSElementMakers<CSLocationNode> {
    CS_ELEMENT_MAKERS(CSLocationNode)

public:
    const std::string& formatLocation() const { return formatLocation_; }
    void setFormatLocation(std::string text) { formatLocation_ = std::move(text); }
    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    const std::string& URL() const { return URL_; }
    // Stores the string only: the coordinates written in it do not reach `longitude_` and
    // `latitude_`.
    void setURL(std::string url) { URL_ = std::move(url); }
    double longitude() const { return longitude_; }
    void setLongitude(double degrees) { longitude_ = degrees; }
    double latitude() const { return latitude_; }
    void setLatitude(double degrees) { latitude_ = degrees; }

    std::string description() const override { return formatLocation_; }

protected:
    CSLocationNode() = default;

private:
    std::string formatLocation_;
    // Stays 0, neither 1 nor 2, when the markup has no type, since the parser then skips setType.
    int type_ = 0;
    std::string URL_;
    double longitude_ = 0;
    double latitude_ = 0;
};
