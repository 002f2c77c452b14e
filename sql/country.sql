# Countries with their captions per language (one column per language code);
# vat "T": customers there pay tax. Fill in the countries you deliver to.
# Shipped with the engine; section IMPORT can name this file.
CREATE TABLE country (
  COUNTRY INT NOT NULL,
  CAPTION VARCHAR(64) NOT NULL DEFAULT '',
  ger VARCHAR(64) NOT NULL DEFAULT '',
  eng VARCHAR(64) NOT NULL DEFAULT '',
  vat CHAR(1) NOT NULL DEFAULT 'T',
  PRIMARY KEY (COUNTRY)
) ENGINE=InnoDB;
