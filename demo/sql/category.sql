# Categories of the demo shop, shown in the navigation and on the category pages.
# Column names differ from those of the product table, so that a category
# list inside a product page does not pick up the product's values.
CREATE TABLE category (
  CATEGORY VARCHAR(20) NOT NULL,
  CAT_NAME VARCHAR(60) NOT NULL,
  CAT_TEXT VARCHAR(255) NOT NULL DEFAULT '',
  CAT_SORT INT NOT NULL DEFAULT 0,
  PRIMARY KEY (CATEGORY)
) ENGINE=InnoDB COMMENT='Catalogue categories';
INSERT INTO category (CATEGORY, CAT_NAME, CAT_TEXT, CAT_SORT) VALUES
('tea', 'Tea', 'Green, black, oolong and herbal teas, loose leaf.', 1),
('coffee', 'Coffee', 'Single origins and blends, roasted every week.', 2),
('teaware', 'Teaware', 'Pots, kettles, grinders and brewers.', 3),
('chocolate', 'Chocolate', 'Bars, pralines and drinking chocolate.', 4),
('books', 'Books', 'Reading for tea, coffee and cocoa lovers.', 5);
