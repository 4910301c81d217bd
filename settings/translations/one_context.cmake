# Copies the catalogue IN to OUT with every text under the context "Kestrova".
file(READ ${IN} text)
string(REGEX REPLACE "<name>[^<]*</name>" "<name>Kestrova</name>" text "${text}")
file(WRITE ${OUT} "${text}")
