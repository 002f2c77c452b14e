# The example shop's product table: the demo's demo/sql/product.sql with the
# first `keep` articles of each category (rows begin with "('", the category
# is the second value), the statement closed again after the last one kept.
NR == 1 {
	print "# The product table of the example shop: the first " keep " articles of each"
	print "# category of the demo's catalogue."
	next
}
/^\('/ {
	split($0, field, "'")
	if (++count[field[4]] > keep) next
	sub(/[,;]$/, "")
	rows[++kept] = $0
	next
}
kept && !printed { print_rows() }
/^#/ { sub(/scripts\/demo\.sh/, "/usr/share/vendaro/setup-shop") }
{ print }
END { if (!printed) print_rows() }
function print_rows(  i) {
	for (i = 1; i <= kept; i++) print rows[i] (i < kept ? "," : ";")
	printed = 1
}
