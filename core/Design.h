// The colour scheme: the current scheme's colours, written by the main window's scheme switch, and
// ApplyDesign, which gives a control tree the message font and those colours. Widget classes of our
// own are styled without being known here: each names the part of the scheme it takes in its class
// info "DesignRole" ("Panel", "NavBar", "GlowButton", "ThumbList") and takes the colours through its
// properties.
#pragma once

#include <QColor>
#include <QFont>
#include <QVariant>

class QWidget;

// Panels, forms, lists and views; the top of tree backgrounds.
extern QColor DesignColor;
// The bottom of tree backgrounds.
extern QColor DesignColorTo;
// Page-control tabs, grid headers and splitters.
extern QColor DesignToolbarColor;
extern QColor DesignToolbarColorTo;
// Active tabs and splitters under the mouse.
extern QColor DesignHotColor;
extern QColor DesignHotColorTo;
// Navigation-bar and tab-page borders.
extern QColor DesignBorderColor;
// A glow-button appearance (a gadget with the colour properties Color, ColorTo, ColorHot, ColorHotTo,
// ColorDown, ColorDownTo, BorderColor, TextColor and TextColorHot), copied onto every glow button
// (and dialog push button) when present; invalid when absent.
extern QVariant DesignGlowAppearance;

// The system's message font.
QFont CreateMessageFont();

// Gives control and all controls below it the message font and the colours of the current scheme;
// nothing happens for none. Safe to call again after a scheme switch: it replaces what it set.
void ApplyDesign(QWidget* control);
