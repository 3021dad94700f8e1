// A study for the tests of the food question wizard's proportion and list pages and their dialogs: one
// variable of each kind of those pages, its unused columns (when opened through Study) Empty Fields.
#pragma once

namespace foodquest {

// Columns: 10-11 Kind of milk, 12 Butter on bread's proportion, 20-22 Snacks, 26-32 Fish (skip, 2-column
// frequency, size, proportions 30-32), 34-35 Cereals' sizes, 40-43 Eggs, 50-52 Soda, 55 Cheese, 57-58
// Cheese kinds, 59-60 Yogurt kinds, 61 Tea kinds, 62-67 Cereals, 70 Fruit; the rest Empty Fields.
inline const char kListsStudy[] =
    "[Food Question1]\nDescription=Fish\nPage=0\nYes/No Column=26\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=2\nFrequency Column=27\nSize Column=29\nSize Format=1\nNum Prop Questions=3\n"
    "Prop Algorithm=Standard, Adjusted\nProp Column1=30\nProp Default Code1=1\nProp Column2=31\n"
    "Prop Default Code2=2\nProp Column3=32\nProp Default Code3=3\nNumber dBase Foods=3\ndBase Food1=5\n"
    "dBase Food2=6\ndBase Food3=7\nFood Question ID=2\n"
    "\n[Food Question2]\nDescription=Eggs\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=40\nSize Column=0\nNum Prop Questions=3\nProp Algorithm=Split\n"
    "Split Prop=1\nProp Column1=41\nProp Default Code1=2\nUse Split1=false\nProp Column2=42\nProp Default Code2=1\n"
    "Use Split2=true\nProp Column3=43\nProp Default Code3=3\nUse Split3=false\nNumber dBase Foods=3\n"
    "dBase Food1=5\ndBase Food2=6\ndBase Food3=7\nFood Question ID=3\n"
    "\n[Food Question3]\nDescription=Soda\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=50\nSize Column=0\nProp Algorithm=Soda Prop Alg\nNum Prop Questions=2\n"
    "Prop Column1=51\nProp Default Code1=0\nProp Text1=diet\nProp Opposite1=regular\nProp Column2=52\n"
    "Prop Default Code2=4\nProp Text2=decaf\nProp Opposite2=caffeine\nNumber dBase Foods=4\ndBase Food1=8\n"
    "dBase Food2=9\ndBase Food3=10\ndBase Food4=11\nFood Question ID=4\n"
    "\n[Food Question4]\nDescription=Cheese\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=55\nSize Column=0\nFood Type Question=1\nNumber dBase Foods=3\n"
    "dBase Food1=3\ndBase Food2=4\ndBase Food3=5\nFood Question ID=5\n"
    "\n[Food Question5]\nDescription=Kind of milk\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=10\nSize Column=0\nNumber dBase Foods=4\ndBase Food1=1\ndBase Food2=2\n"
    "dBase Food3=3\ndBase Food4=4\nNum Prop Questions=1\nProp Algorithm=List\nProp Column1=11\n"
    "Prop Default Code1=2\nFood Question ID=6\n"
    "\n[Food Question6]\nDescription=Butter on bread\nPage=0\nYes/No Column=0\nShared Freq Question=2\n"
    "Shared Prop Column=12\nShared Default Code=2\nSize Column=0\nNumber dBase Foods=1\ndBase Food1=8\n"
    "Food Question ID=7\n"
    "\n[Food Type Question1]\nDescription=Cheese kinds\nPage=0\nYes/No Column=0\nNum Prop Questions=2\n"
    "Prop Algorithm=Standard\nProp Text1=Regular\nProp Column1=57\nProp Default Code1=1\nProp Text2=Low fat\n"
    "Prop Column2=58\nProp Default Code2=2\nProp Text3=Fat free\nFood Type Question ID=8\n"
    "\n[Food Type Question2]\nDescription=Yogurt kinds\nPage=0\nYes/No Column=0\nNum Prop Questions=2\n"
    "Prop Algorithm=Standard, Adjusted\nProp Text1=Plain\nProp Column1=59\nProp Default Code1=1\n"
    "Prop Text2=Fruit\nProp Column2=60\nProp Default Code2=2\nFood Type Question ID=9\n"
    "\n[Food Type Question3]\nDescription=Tea kinds\nPage=0\nYes/No Column=0\nNum Prop Questions=1\n"
    "Prop Algorithm=Standard\nProp Text1=Black\nProp Column1=61\nProp Default Code1=4\nProp Text2=Herbal\n"
    "Food Type Question ID=10\n"
    "\n[Food List Question1]\nDescription=Cereals\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=62\nStart Column=63\nLength=5\nSize Format=1\nSize Column1=34\n"
    "Size Column2=35\nText1=Bran\nFood Type Question1=0\nChoice1 dBase Food1=1\nList Size1=1\nIs Default1=true\n"
    "Text2=Oats\nFood Type Question2=0\nChoice2 dBase Food1=0\nList Size2=1\n"
    "Text3=Corn\nFood Type Question3=0\nChoice3 dBase Food1=2\nChoice3 dBase Food2=3\nChoice3 dBase Food3=4\n"
    "List Size3=2\nIs Default3=true\n"
    "Text4=Yogurt kinds\nFood Type Question4=2\nChoice4 dBase Food1=9\nChoice4 dBase Food2=10\nList Size4=2\n"
    "Text5=Rice\nFood Type Question5=0\nChoice5 dBase Food1=12\nList Size5=1\nIs Default5=true\n"
    "Food List Question ID=11\n"
    "\n[Food Group1]\nDescription=Fruit\nPage=0\nStart Column=70\nFrequency Format=1\nAdjust=true\n"
    "Up Adjust Option=Add Other\nOther Food Id=9\nNumber of Lists=1\nList1=3-5,9\nProp1=1.0\nFood Group ID=12\n"
    "\n[Open Food List1]\nDescription=Snacks\nPage=0\nStart Column=20\nLength=3\nWeekly Freq1=1\ndBase Size1=0\n"
    "dBase Food1=10\ndBase Food2=11\ndBase Food3=12\nOpen Food ID=13\n";

}  // namespace foodquest
