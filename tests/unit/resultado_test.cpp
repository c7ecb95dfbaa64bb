/*
 * Checks that a Resultado holds either a value or an error text, and reports which one through
 * ok().
 */
#include "base/resultado.h"

#include <gtest/gtest.h>

using base::Resultado;

TEST(Resultado, LlevaValorOError) {
  Resultado<int> bien = 3;
  ASSERT_TRUE(bien.ok());
  EXPECT_EQ(bien.valor(), 3);
  Resultado<int> mal = base::fallo("sin red");
  ASSERT_FALSE(mal.ok());
  EXPECT_EQ(mal.error(), "sin red");
  Resultado<void> vacio = base::fallo("x");
  EXPECT_FALSE(vacio);
  // A default-built Resultado<void> counts as success.
  EXPECT_TRUE(Resultado<void>{});
}
