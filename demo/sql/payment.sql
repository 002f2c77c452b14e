# Payment methods: PROD_NO is the method's number as the basket row keeps it;
# CASH "T" is paid in cash on delivery and goes with a cash
# delivery only; COUNTRY lists the country codes that may choose the method.
CREATE TABLE payment (
  PAYMENT INT NOT NULL,
  PROD_NO VARCHAR(25) NOT NULL DEFAULT '',
  eng VARCHAR(64) NOT NULL DEFAULT '',
  ger VARCHAR(64) NOT NULL DEFAULT '',
  PRICE_RECM DECIMAL(10,2) NOT NULL DEFAULT 0,
  CASH CHAR(1) NOT NULL DEFAULT 'F',
  COUNTRY VARCHAR(128) NOT NULL DEFAULT '',
  PRIMARY KEY (PAYMENT)
) ENGINE=InnoDB COMMENT='Payment methods';
INSERT INTO payment (PAYMENT, PROD_NO, eng, ger, CASH, COUNTRY) VALUES
(1, '1', 'Invoice', 'Rechnung', 'F', '0049,49,43,41,44'),
(2, '2', 'Direct debit', 'Lastschrift', 'F', '0049,49,43'),
(3, '3', 'Cash on delivery', 'Barzahlung bei Lieferung', 'T', '0049,49');
