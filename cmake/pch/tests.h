// What nearly every test source parses on top of the program's common headers. QtTest stays
// out: what it declares depends on which Qt modules a test links, so one header could not
// serve them all.
#pragma once

#if __has_include(<QtCore/QObject>)
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>
